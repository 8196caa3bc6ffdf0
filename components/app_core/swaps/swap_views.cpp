#include "app_core/swaps/swap_views.h"

#include <fmt/format.h>

#include "app_core/swaps/swap_machine.h"
#include "app_core/swaps/swap_times.h"
#include "common/amount.h"

namespace solvenby::swaps {

namespace {

// A line of where a swap stands: its English, and the same as a phrase
// when it is one of the program's own (a recorded problem is not).
struct Stands {
  std::string text;
  std::optional<Phrase> phrase;
};

Stands ended_words(const SwapRecord& r) {
  const std::string_view give = short_name(r.give);
  switch (*r.outcome) {
    case Outcome::swapped:
      return {"Done. " + received_words(r),
              stands_phrase("done", {PhraseValue::of_phrase(received_phrase(r))})};
    case Outcome::refunded:
      return {came_back_words(r), came_back_phrase(r)};
    case Outcome::nothing_locked:
      return {"Ended: nothing of yours was locked.", stands_phrase("nothingLocked")};
    case Outcome::lost: break;
  }
  return {fmt::format("Ended without your {} coming back.", give),
          stands_phrase("endedLost", {PhraseValue::of_text(std::string(give))})};
}

Stands checking_or_problem(const SwapRecord& r) {
  if (r.problem) return {*r.problem, r.problem_phrase()};
  return {std::string(kChecking), stands_phrase("checking")};
}

// An open record whose observation already reads an ending: the chains
// settled it, the record takes the outcome at its next step. Until then the
// swap is still running, and its words say what is left to settle rather
// than the ending the record doesn't hold yet.
Stands settling_words(const SwapRecord& r, SwapStage stage) {
  const std::string get(short_name(get_side(r)));
  switch (stage) {
    case SwapStage::swapped:
      return {fmt::format("Collecting their {}\u2026", get),
              stands_phrase("collecting", {PhraseValue::of_text(get)})};
    case SwapStage::refunded:
      return {"Refunding now", stands_phrase("refundingNow")};
    default:
      return checking_or_problem(r);
  }
}

bool ending_stage(SwapStage stage) {
  return stage == SwapStage::swapped || stage == SwapStage::refunded ||
         stage == SwapStage::nothing_locked || stage == SwapStage::lost;
}

// "5 minutes ago", "3 hours ago", "2 days ago"; "less than a minute ago".
std::string ago_words(std::uint64_t seconds) {
  if (seconds < 60) return "less than a minute ago";
  const auto said = [](std::uint64_t n, std::string_view unit) {
    return fmt::format("{} {}{} ago", n, unit, n == 1 ? "" : "s");
  };
  if (seconds < 7'200) return said(seconds / 60, "minute");
  if (seconds < 172'800) return said(seconds / 3'600, "hour");
  return said(seconds / 86'400, "day");
}

// Since a start, until the pass reads the locks again: "Checking…" with
// when they were last read; the phrase carries that reading's words, which
// the page reads the steps from (locks seen then were there), not says.
Stands last_read_words(const SeenStatus& seen, std::uint64_t now) {
  Stands out;
  out.text = fmt::format("Checking\u2026 (last read {})", ago_words(now > seen.at ? now - seen.at : 0));
  out.phrase = stands_phrase("lastRead", {PhraseValue::of_time(static_cast<std::int64_t>(seen.at)),
                                          PhraseValue::of_phrase(seen.phrase.value_or(stands_phrase("checking")))});
  return out;
}

bool checking_words(const std::optional<Phrase>& phrase) {
  return phrase && (phrase->key == stands_phrase("checking").key || phrase->key == stands_phrase("checkingYourLock").key ||
                    phrase->key == stands_phrase("checkingTheirLock").key);
}

// Whether `live` misses a lock the last reading saw: read before its watch
// or wallet caught up, it shows a step the swap has passed.
bool misses_a_lock(const SeenStatus& seen, const SwapStatus& live) {
  return (seen.own_locked && live.own_lock.state > LockView::kFinal) ||
         (seen.their_locked && live.other_lock.state > LockView::kFinal);
}

}  // namespace

StatusWords open_status_words(Network network, const SwapRecord& r, const SwapStatus& status,
                              std::uint64_t now) {
  if (ending_stage(status.stage)) {
    Stands said = settling_words(r, status.stage);
    return {std::move(said.text), std::move(said.phrase)};
  }
  SwapWords words = describe_swap(network, r, status, now);
  return {std::move(words.text), std::move(words.phrase)};
}

SwapView swap_view_of(Network network, const SwapRecord& r, const SwapStatus* status,
                      std::uint64_t now, std::optional<std::int32_t> utc_offset) {
  SwapView v;
  v.counter = r.counter;
  v.role = r.maker ? "maker" : "taker";
  v.give = short_name(r.give);
  v.give_amount = amount::format_amount(r.give_amount);
  v.get = short_name(get_side(r));
  v.get_amount = amount::format_amount(r.get_amount);
  v.restored = r.restored;
  v.problem = r.problem;
  v.problem_phrase = r.problem_phrase();
  v.created = r.created;
  v.they_locked = r.their_lock_seen || (status != nullptr && status->other_lock.as_agreed &&
                                        status->other_lock.state <= LockView::kFinal);
  v.lock_txid = r.our_lock_txid;
  v.claim_txids = r.claim_txids;
  v.refund_txids = r.refund_txids;
  if (!r.open()) {
    v.state = kOutcomeNames[static_cast<std::size_t>(*r.outcome)];
    Stands said = ended_words(r);
    v.status = std::move(said.text);
    v.status_phrase = std::move(said.phrase);
    if (*r.outcome == Outcome::swapped || *r.outcome == Outcome::refunded) {
      // What arrived, only where the record knows it; the page says it
      // is unknown otherwise.
      const SwapArrival a = swap_arrival(r, *r.outcome == Outcome::swapped);
      if (a.known) {
        v.received = amount::format_amount(a.paid);
        v.network_fee = amount::format_amount(a.fee());
      }
    }
    return v;
  }
  v.state = "open";
  Stands said;
  std::optional<StatusWords> live;
  if (status != nullptr) live = open_status_words(network, r, *status, now);
  const bool unread = !r.read_since_load.read && r.seen;
  if (unread && (!live || (!checking_words(live->phrase) && misses_a_lock(*r.seen, *status)))) {
    said = last_read_words(*r.seen, now);
  } else if (live) {
    said = {std::move(live->text), std::move(live->phrase)};
  } else {
    said = checking_or_problem(r);
  }
  v.status = std::move(said.text);
  v.status_phrase = std::move(said.phrase);
  v.act_by = r.act_by;
  if (r.act_by) {
    v.deadline = *r.act_by > now
                     ? "Keep Solvenby open " +
                           joined_time("until", "for", now, r.act_by, utc_offset)
                     : std::string("Keep Solvenby open: it is acting on this swap now");
    v.deadline_phrase = *r.act_by > now ? Phrase("soon.selfSwap.deadlineUntil",
                                                 {PhraseValue::of_time(static_cast<std::int64_t>(*r.act_by)),
                                                  PhraseValue::of_span(*r.act_by - now)})
                                        : Phrase("soon.selfSwap.deadlineNow");
  }
  return v;
}

}  // namespace solvenby::swaps
