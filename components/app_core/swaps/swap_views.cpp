#include "app_core/swaps/swap_views.h"

#include "app_core/swaps/swap_machine.h"
#include "app_core/swaps/swap_times.h"
#include "app_core/text/said.h"
#include "common/amount.h"

namespace solvenby::swaps {

namespace {

// A line of where a swap stands: its English, and the same as a phrase
// when it is one of the program's own (a recorded problem is not).
struct Stands {
  std::string text;
  std::optional<Phrase> phrase;
};

// One of the program's own lines: its phrase, its English the catalog's.
Stands said(Phrase phrase) {
  std::string text = app::phrase_message(phrase).english();
  return {std::move(text), std::move(phrase)};
}

Stands ended_words(const SwapRecord& r) {
  const std::string_view give = short_name(r.give);
  switch (*r.outcome) {
    case Outcome::swapped:
      return said(stands_phrase("done", {PhraseValue::of_phrase(received_phrase(r))}));
    case Outcome::refunded:
      return said(came_back_phrase(r));
    case Outcome::nothing_locked:
      return said(stands_phrase("nothingLocked"));
    case Outcome::lost: break;
  }
  return said(stands_phrase("endedLost", {PhraseValue::of_text(std::string(give))}));
}

// A recorded problem, else that the locks are being checked. A problem
// with a phrase the catalog has is said in the catalog's English (a book
// keeps the English of the release that recorded it); another program's
// words stay as they came.
std::optional<std::string> problem_words(const SwapRecord& r) {
  if (const std::optional<contract::Message> problem = r.problem_message()) return problem->english();
  return std::nullopt;
}

Stands checking_or_problem(const SwapRecord& r) {
  if (std::optional<std::string> problem = problem_words(r)) return {std::move(*problem), r.problem_phrase()};
  return said(stands_phrase("checking"));
}

// An open record whose observation already reads an ending: the chains
// settled it, the record takes the outcome at its next step. Until then the
// swap is still running, and its words say what is left to settle rather
// than the ending the record doesn't hold yet.
Stands settling_words(const SwapRecord& r, SwapStage stage) {
  const std::string get(short_name(get_side(r)));
  switch (stage) {
    case SwapStage::swapped:
      return said(stands_phrase("collecting", {PhraseValue::of_text(get)}));
    case SwapStage::refunded:
      return said(stands_phrase("refundingNow"));
    default:
      return checking_or_problem(r);
  }
}

bool ending_stage(SwapStage stage) {
  return stage == SwapStage::swapped || stage == SwapStage::refunded ||
         stage == SwapStage::nothing_locked || stage == SwapStage::lost;
}

// Since a start, until the pass reads the locks again: "Checking…" with
// when they were last read; the phrase carries that reading's words, which
// the page reads the steps from (locks seen then were there), not says.
Stands last_read_words(const SeenStatus& seen) {
  return said(stands_phrase("lastRead", {PhraseValue::of_time(static_cast<std::int64_t>(seen.at)),
                                         PhraseValue::of_phrase(seen.phrase.value_or(stands_phrase("checking")))}));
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
    Stands settling = settling_words(r, status.stage);
    return {std::move(settling.text), std::move(settling.phrase)};
  }
  SwapWords words = describe_swap(network, r, status, now);
  return {std::move(words.text), std::move(words.phrase)};
}

SwapView swap_view_of(Network network, const SwapRecord& r, const SwapStatus* status,
                      std::uint64_t now) {
  SwapView v;
  v.counter = r.counter;
  v.role = r.maker ? "maker" : "taker";
  v.give = short_name(r.give);
  v.give_amount = amount::format_amount(r.give_amount);
  v.get = short_name(get_side(r));
  v.get_amount = amount::format_amount(r.get_amount);
  v.restored = r.restored;
  v.problem = problem_words(r);
  v.problem_phrase = r.problem_phrase();
  v.created = r.created;
  v.they_locked = r.their_lock_seen || (status != nullptr && status->other_lock.as_agreed &&
                                        status->other_lock.state <= LockView::kFinal);
  v.lock_txid = r.our_lock_txid;
  v.claim_txids = r.claim_txids;
  v.refund_txids = r.refund_txids;
  if (!r.open()) {
    v.state = kOutcomeNames[static_cast<std::size_t>(*r.outcome)];
    Stands ended = ended_words(r);
    v.status = std::move(ended.text);
    v.status_phrase = std::move(ended.phrase);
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
  Stands stands;
  std::optional<StatusWords> live;
  if (status != nullptr) live = open_status_words(network, r, *status, now);
  const bool unread = !r.read_since_load.read && r.seen;
  if (unread && (!live || (!checking_words(live->phrase) && misses_a_lock(*r.seen, *status)))) {
    stands = last_read_words(*r.seen);
  } else if (live) {
    stands = {std::move(live->text), std::move(live->phrase)};
  } else {
    stands = checking_or_problem(r);
  }
  v.status = std::move(stands.text);
  v.status_phrase = std::move(stands.phrase);
  v.act_by = r.act_by;
  if (r.act_by) {
    v.deadline_phrase = *r.act_by > now ? Phrase("soon.selfSwap.deadlineUntil",
                                                 {PhraseValue::of_time(static_cast<std::int64_t>(*r.act_by)),
                                                  PhraseValue::of_span(*r.act_by - now)})
                                        : Phrase("soon.selfSwap.deadlineNow");
    v.deadline = app::phrase_message(*v.deadline_phrase).english();
  }
  return v;
}

}  // namespace solvenby::swaps
