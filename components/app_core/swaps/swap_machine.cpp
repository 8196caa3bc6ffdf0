#include "app_core/swaps/swap_machine.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "app_core/swaps/swap_times.h"
#include "app_core/text/said.h"
#include "app_core/swaps/swap_views.h"
#include "btc/primitives/transaction.h"
#include "common/amount.h"
#include "common/checked_math.h"
#include "contract/json_writer.h"
#include "contract/message.h"

namespace solvenby::swaps {

namespace {

using solvenby::NewNotice;
using solvenby::NoticeKind;
using checked::sat_add;
using checked::sat_mul;
using checked::sat_sub;

// How long a swap's kept reading stands before the next one writes it again.
constexpr std::uint64_t kSeenRefreshSeconds = 60;

class Step {
 public:
  Step(SwapRecord& r, const StepContext& ctx, LegActions& legs) : r_(r), ctx_(ctx), legs_(legs) {}

  StepResult run() {
    const SwapRecord before = r_;
    auto observed = legs_.observe(r_);
    if (!observed) {
      set_problem(observed.error());
    } else {
      SwapStatus& status = *observed;
      note_their_lock(status);
      // A coin watch still reading up to its wallet's tip may show a lock
      // as long past: unseen, unspent, or not yet claimed. No step that
      // reads that lock is told or done until it caught up.
      if (step_waits_for(status) == WatchWait::none) {
        hidden_claim_warning(status);
        act(status);
      }
      r_.note_spend();
      after_acting();
    }
    held_lock();
    out_.changed = r_ != before;
    return std::move(out_);
  }

 private:
  // A notice told once for `key`, its title and body phrases of the notice
  // tables.
  void notice(std::string_view key, const Phrase& title, NoticeKind kind, const Phrase& body) {
    if (r_.tell_once(key)) out_.notices.push_back(NewNotice{title, kind, body});
  }
  static PhraseValue coin(std::string_view name) { return PhraseValue::of_text(std::string(name)); }
  // A swap page's line of what arrived, as the notice tables' text that
  // says the same with the same values.
  static Phrase as_notice(const Phrase& line) {
    static constexpr std::pair<std::string_view, std::string_view> kNotices[] = {
        {"soon.selfSwap.stands.received", "tools.notices.said.swapReceived"},
        {"soon.selfSwap.stands.receivedLessFee", "tools.notices.said.swapReceivedLessFee"},
        {"soon.selfSwap.stands.receivedUnknown", "tools.notices.said.swapReceivedUnknown"},
        {"soon.selfSwap.stands.cameBack", "tools.notices.said.swapCameBack"},
        {"soon.selfSwap.stands.cameBackLessFee", "tools.notices.said.swapCameBackLessFee"},
        {"soon.selfSwap.stands.cameBackUnknown", "tools.notices.said.swapCameBackUnknown"},
    };
    for (const auto& [stands, said] : kNotices)
      if (line.key == stands) return Phrase(std::string(said), line.values);
    return line;
  }
  void set_problem(const contract::Message& problem) { r_.set_problem(problem); }
  // The told-once mark of a problem: its phrase, key and values, as one
  // text; a reason that came as English alone by that English.
  static std::string problem_mark(const contract::Message& problem) {
    if (const std::optional<Phrase>& said = problem.phrase(); said && !said->key.empty())
      if (auto text = json::compact(*said)) return "problem:" + *text;
    return "problem:" + problem.english();
  }
  // The reason goes into the notice as its phrase where it has one, so the
  // notice reads in the user's language to its end; a reason that came as
  // English alone (a node's or the system's own words) is quoted.
  void problem_path(const contract::Message& problem) {
    const std::string& text = problem.english();
    // Told once per phrase: the same problem said in other English (the
    // tables' wording changed) is the same problem. A record from before
    // holds the English's mark, which still counts.
    const std::string english_mark = "problem:" + text;
    if (std::find(r_.told.begin(), r_.told.end(), english_mark) != r_.told.end()) return set_problem(problem);
    notice(problem_mark(problem), Phrase("tools.notices.said.swapAttention"), NoticeKind::security,
           Phrase("tools.notices.said.swapAttentionBody", {app::message_value(problem)}));
    set_problem(problem);
  }
  void on_failure(const MessageOr<void>& done) {
    if (!done) problem_path(done.error());
  }
  bool gives_coin() const { return r_.give != Asset::slvb; }

  // Kept in the record: once their lock is spent or the swap ends, the
  // chains alone no longer say that they locked as agreed.
  void note_their_lock(const SwapStatus& status) {
    if (status.other_lock.state <= LockView::kFinal && status.other_lock.as_agreed)
      r_.their_lock_seen = true;
  }

  void hidden_claim_warning(const SwapStatus& status) {
    const MempoolFacts& m = ctx_.mempool;
    if (r_.maker || !gives_coin() || !r_.our_lock_txid || m.sources == 0) return;
    if (!m.last_round_answered || *m.last_round_answered >= sources_needed(m.sources)) return;
    if (status.locks.secret_known) return;
    notice("watch_down", Phrase("tools.notices.said.swapUnwatched"), NoticeKind::security,
           Phrase("tools.notices.said.swapUnwatchedBody", {coin(network_name(r_.give))}));
  }

  void end(Outcome outcome, const SwapStatus& status) {
    const SwapStage stage = status.stage;
    r_.outcome = outcome;
    // A claim or refund this wallet didn't build here (a swap found again
    // from the chain, or one sent before its payment was kept) says what
    // arrived as the chain shows it: the locked amount less its fee.
    if (!r_.spend_paid && (outcome == Outcome::swapped || outcome == Outcome::refunded)) {
      const LockView& spent = outcome == Outcome::swapped ? status.other_lock : status.own_lock;
      if (spent.spend_paid) r_.spend_paid = spent.spend_paid;
    }
    // Until its spends are final a reorganisation may still take them
    // back; with nothing locked there is nothing to follow.
    r_.until_final = outcome != Outcome::nothing_locked;
    r_.spend.reset();
    r_.clear_problem();
    r_.act_by.reset();
    if (!r_.restored) {
      const std::string_view give = short_name(r_.give);
      const std::string_view get = short_name(get_side(r_));
      switch (stage) {
        case SwapStage::swapped:
          notice("done", Phrase("tools.notices.said.swapDone"), NoticeKind::swap, as_notice(received_phrase(r_)));
          break;
        case SwapStage::refunded:
          notice("done", Phrase("tools.notices.said.swapRefunded"), NoticeKind::swap, as_notice(came_back_phrase(r_)));
          break;
        case SwapStage::nothing_locked: {
          const bool gated = std::find(r_.told.begin(), r_.told.end(), "gated") != r_.told.end();
          if (gated)
            notice("done", Phrase("tools.notices.said.swapEnded"), NoticeKind::swap,
                   Phrase("tools.notices.said.swapHeldBackBody", {coin(give)}));
          else if (r_.their_lock_seen)
            // Their lock was there: it was this side that never locked.
            notice("done", Phrase("tools.notices.said.swapEnded"), NoticeKind::swap,
                   Phrase("tools.notices.said.swapOwnNotLockedBody", {coin(get), coin(give)}));
          else
            notice("done", Phrase("tools.notices.said.swapEnded"), NoticeKind::swap,
                   Phrase("tools.notices.said.swapNotLockedBody"));
          break;
        }
        default:
          notice("done", Phrase("tools.notices.said.swapEndedBadly"), NoticeKind::security,
                 Phrase("tools.notices.said.swapEndedBadlyBody", {coin(give)}));
          break;
      }
    }
    out_.log.emplace_back(kSwapFinishedLog);
  }

  void lock_now(const SwapStatus& status) {
    const std::string_view give = short_name(r_.give);
    const std::string_view get = short_name(get_side(r_));
    if (paused_taker(ctx_.network, r_)) {
      notice("gated", Phrase("tools.notices.said.swapLockHeld"), NoticeKind::swap,
             Phrase("tools.notices.said.swapLockHeldBody", {coin(long_name(r_.give))}));
      return;
    }
    const MempoolFacts& m = ctx_.mempool;
    if (gives_coin() && m.coin_open && (m.sources > 0 || ctx_.network != Network::regtest) &&
        m.answering_now < sources_needed(m.sources)) {
      set_problem(contract::Message::of(std::string(kLockWaitsKey),
                                        {network_name(r_.give)}));
      return;
    }
    if (status.locks.maker_lock.state < LockView::kNotSent) {
      const SafetyInputs safety{status.locks, status.heights.slvb_pace};
      if (own_lock_margin(r_, safety) < safe_margin_for(ctx_.network)) {
        r_.outcome = Outcome::nothing_locked;
        r_.clear_problem();
        r_.act_by.reset();
        notice("gap", Phrase("tools.notices.said.swapEnded"), NoticeKind::swap,
               Phrase("tools.notices.said.swapTooShortBody", {coin(get), coin(give)}));
        return;
      }
    }
    auto sent = legs_.send_lock(r_);
    if (!sent) return problem_path(sent.error());
    notice("locked", Phrase("tools.notices.said.swapLockSent"), NoticeKind::swap,
           Phrase("tools.notices.said.swapLockSentBody", {coin(get), coin(give)}));
  }

  // Says who didn't act. A taker refunds because the maker never claimed
  // its lock. A maker refunds either because the taker never locked or
  // because this wallet didn't claim the taker's lock while it could.
  void refund_notice(SwapStage stage) {
    const std::string_view give = short_name(r_.give);
    const std::string_view get = short_name(get_side(r_));
    const Phrase title("tools.notices.said.swapTakingBack", {coin(give)});
    if (stage == SwapStage::taker_refund)
      return notice("refund", title, NoticeKind::swap, Phrase("tools.notices.said.swapTakingBackBody", {coin(give)}));
    if (r_.their_lock_seen)
      return notice("refund", title, NoticeKind::swap,
                    Phrase("tools.notices.said.swapTakingBackUncollectedBody", {coin(get), coin(give)}));
    notice("refund", title, NoticeKind::swap, Phrase("tools.notices.said.swapTakingBackUnlockedBody", {coin(give)}));
  }

  void act(SwapStatus& status) {
    const std::string_view get = short_name(get_side(r_));
    switch (status.stage) {
      case SwapStage::swapped: return end(Outcome::swapped, status);
      case SwapStage::refunded: return end(Outcome::refunded, status);
      case SwapStage::nothing_locked: return end(Outcome::nothing_locked, status);
      case SwapStage::lost: return end(Outcome::lost, status);
      case SwapStage::taker_lock: return lock_now(status);
      case SwapStage::maker_claim:
      case SwapStage::taker_claim: {
        if (!status.secret) return problem_path(kSecretNotKnownSaid);
        auto done = legs_.claim_or_refund(r_, status, &*status.secret);
        if (!done) return problem_path(done.error());
        if (!r_.spend) return;
        notice("claim", Phrase("tools.notices.said.swapCollecting", {coin(get)}), NoticeKind::swap,
               Phrase("tools.notices.said.swapCollectingBody", {coin(get)}));
        return;
      }
      case SwapStage::maker_refund:
      case SwapStage::taker_refund: {
        auto done = legs_.claim_or_refund(r_, status, nullptr);
        if (!done) return problem_path(done.error());
        if (!r_.spend) return;
        refund_notice(status.stage);
        return;
      }
      case SwapStage::maker_unsent:
      case SwapStage::wait:
        legs_.rebroadcast_own_lock(r_, status);
        if (r_.spend) on_failure(legs_.follow_up_spend(r_, status));
        return;
    }
  }

  void after_acting() {
    auto again = legs_.observe(r_);
    if (!again) return;
    const SwapWords words = describe_swap(ctx_.network, r_, *again, ctx_.now);
    if (r_.open()) {
      r_.act_by = words.timed ? std::optional<std::uint64_t>(words.when) : unseen_lock_end(*again);
    }
    safe_ = lock_still_safe(ctx_.network, r_, SafetyInputs{again->locks, again->heights.slvb_pace});
    note_reading(*again);
  }

  // A reading with every watch caught up is kept, over a restart too: its
  // words and locks with their time, written again when they change and at
  // least once a minute. A reading still catching up says nothing: what
  // was last known stands.
  void note_reading(const SwapStatus& status) {
    if (watch_behind(status)) return;
    r_.read_since_load.read = true;
    if (!r_.open()) {
      r_.seen.reset();
      return;
    }
    StatusWords words = open_status_words(ctx_.network, r_, status, ctx_.now);
    const bool own_locked = status.own_lock.state <= LockView::kFinal;
    const bool their_locked = status.other_lock.state <= LockView::kFinal;
    if (r_.seen && r_.seen->text == words.text && r_.seen->phrase == words.phrase &&
        r_.seen->own_locked == own_locked && r_.seen->their_locked == their_locked && ctx_.now >= r_.seen->at &&
        ctx_.now - r_.seen->at < kSeenRefreshSeconds)
      return;
    r_.seen = SeenStatus{std::move(words.text), std::move(words.phrase), ctx_.now, own_locked, their_locked};
  }

  // A lock this wallet sent that its chain doesn't show yet already holds
  // the coins: the swap is to be acted on by the time that lock ends at the
  // latest, which its terms give before the chain shows it (an SLVB lock
  // counts its blocks from the one it goes into, so from now at the
  // soonest). None for any other untimed step.
  std::optional<std::uint64_t> unseen_lock_end(const SwapStatus& status) const {
    const LockView& own = r_.maker ? status.locks.maker_lock : status.locks.taker_lock;
    if (!r_.our_lock_txid || own.state != LockView::kSentNotSeen) return std::nullopt;
    if (r_.give == Asset::slvb) return sat_add(ctx_.now, sat_mul(r_.our_timeout, block_seconds(Asset::slvb)));
    const std::uint64_t tip = status.heights.of(r_.give);
    if (tip == 0) return std::nullopt;  // the coin's wallet isn't open: no tip to count from
    return sat_add(ctx_.now, sat_mul(sat_sub(r_.our_timeout, tip), block_seconds(r_.give)));
  }

  void held_lock() {
    if (!gives_coin() || !r_.our_lock_txid) return;
    if (auto id = btc::parse_display_hex(*r_.our_lock_txid)) out_.held.emplace(*id, r_.maker || safe_);
  }

  SwapRecord& r_;
  const StepContext& ctx_;
  LegActions& legs_;
  StepResult out_;
  bool safe_ = false;
};

std::uint64_t by_height(std::uint64_t now, const SwapHeights& h, Asset chain, std::uint64_t height) {
  return sat_add(now, sat_mul(sat_sub(height, h.of(chain)), block_seconds(chain)));
}

ChainTips tips_of(const SwapHeights& h) {
  return ChainTips{h.slvb, h.btc, h.ltc};
}

// The outcome an end stage gives; none for the others.
std::optional<Outcome> outcome_of(SwapStage stage) {
  switch (stage) {
    case SwapStage::swapped:
      return Outcome::swapped;
    case SwapStage::refunded:
      return Outcome::refunded;
    case SwapStage::nothing_locked:
      return Outcome::nothing_locked;
    case SwapStage::lost:
      return Outcome::lost;
    default:
      return std::nullopt;
  }
}

bool spend_settled(const LockView& lock) {
  return lock.spent == LockView::kUnspent || lock.spend_final;
}

}  // namespace

bool watch_behind(const SwapStatus& status) {
  return status.own_lock.behind || status.other_lock.behind;
}

WatchWait step_waits_for(const SwapStatus& status) {
  bool reads_own = true;
  bool reads_other = true;
  switch (status.stage) {
    case SwapStage::maker_claim:
    case SwapStage::taker_claim:
      reads_own = false;
      break;
    case SwapStage::taker_refund:
      reads_other = false;
      break;
    default:
      break;
  }
  if (reads_own && status.own_lock.behind) return WatchWait::own_lock;
  if (reads_other && status.other_lock.behind) return WatchWait::other_lock;
  return WatchWait::none;
}

bool spends_final(const SwapStatus& status) {
  return spend_settled(status.own_lock) && spend_settled(status.other_lock);
}

StepResult follow_ended(SwapRecord& record, const StepContext& ctx, LegActions& legs) {
  StepResult out;
  if (record.open() || !record.until_final) return out;
  const SwapRecord before = record;
  auto observed = legs.observe(record);
  // Not seen this time, or seen through a watch still catching up:
  // followed again on the next pass.
  if (!observed || watch_behind(*observed)) return out;
  if (outcome_of(observed->stage) == record.outcome) {
    if (spends_final(*observed)) record.until_final = false;
    out.changed = record != before;
    return out;
  }
  // The chain took back what ended the swap: it goes on from the stage
  // the chains show now, and its ending is told again once it ends.
  record.outcome.reset();
  record.until_final = false;
  std::erase(record.told, std::string("done"));
  out.notices.push_back(solvenby::NewNotice{Phrase("tools.notices.said.swapAgain"), solvenby::NoticeKind::security,
                                            Phrase("tools.notices.said.swapAgainBody")});
  out.log.emplace_back(kSwapReopenedLog);
  StepResult step = step_record(record, ctx, legs);
  std::move(step.notices.begin(), step.notices.end(), std::back_inserter(out.notices));
  std::move(step.log.begin(), step.log.end(), std::back_inserter(out.log));
  out.held = step.held;
  out.changed = true;
  return out;
}

std::string_view network_name(Asset a) {
  return a == Asset::slvb ? "Solvenby" : long_name(a);
}

Phrase swap_name_phrase(const SwapRecord& r) {
  const auto amount = [](std::uint64_t v, Asset a) {
    return PhraseValue::of_amount(amount::format_amount(v), std::string(short_name(a)));
  };
  return Phrase("tools.notices.said.swapName", {amount(r.give_amount, r.give), amount(r.get_amount, get_side(r))});
}

solvenby::NewNotice named_notice(const SwapRecord& r, solvenby::NewNotice notice) {
  // Set off by a dash, not a colon: many bodies have a colon of their own.
  // A body in another program's words is the name's plain text.
  notice.body =
      contract::Message::of("tools.notices.said.swapNamed", {app::phrase_message(swap_name_phrase(r)), notice.body});
  return notice;
}

SwapArrival swap_arrival(const SwapRecord& r, bool claim) {
  SwapArrival a;
  a.coin = claim ? get_side(r) : r.give;
  a.locked = claim ? r.get_amount : r.give_amount;
  a.known = r.spend_paid && *r.spend_paid <= a.locked;
  a.paid = a.known ? *r.spend_paid : a.locked;
  return a;
}

Phrase received_phrase(const SwapRecord& r) {
  const SwapArrival a = swap_arrival(r, true);
  const std::string coin(short_name(a.coin));
  const auto amount = [&](std::uint64_t v) {
    return PhraseValue::of_amount(amount::format_amount(v), coin);
  };
  if (!a.known) return stands_phrase("receivedUnknown", {amount(a.locked)});
  if (a.fee() == 0) return stands_phrase("received", {amount(a.paid)});
  return stands_phrase("receivedLessFee", {amount(a.paid), amount(a.locked), amount(a.fee())});
}

Phrase came_back_phrase(const SwapRecord& r) {
  const SwapArrival a = swap_arrival(r, false);
  const std::string coin(short_name(a.coin));
  const auto amount = [&](std::uint64_t v) {
    return PhraseValue::of_amount(amount::format_amount(v), coin);
  };
  if (!a.known) return stands_phrase("cameBackUnknown", {PhraseValue::of_text(coin), amount(a.locked)});
  if (a.fee() == 0) return stands_phrase("cameBack", {PhraseValue::of_text(coin), amount(a.paid)});
  return stands_phrase("cameBackLessFee", {PhraseValue::of_text(coin), amount(a.paid),
                                           amount(a.locked), amount(a.fee())});
}

StepResult step_record(SwapRecord& record, const StepContext& ctx, LegActions& legs) {
  return Step(record, ctx, legs).run();
}

SwapWords describe_swap(Network network, const SwapRecord& r, const SwapStatus& s, std::uint64_t now) {
  const std::string_view give = short_name(r.give);
  const std::string_view get = short_name(get_side(r));
  const Asset maker_chain = r.maker ? own_chain(r) : other_chain(r);
  const Asset taker_chain = r.maker ? other_chain(r) : own_chain(r);
  const LockView& m = s.locks.maker_lock;
  const LockView& t = s.locks.taker_lock;
  // Each line is its phrase; its English is the catalog's, said from it.
  const auto words = [](bool timed, std::uint64_t when, Phrase phrase) {
    std::string text = app::phrase_message(phrase).english();
    return SwapWords{timed, when, std::move(text), std::move(phrase)};
  };
  const auto untimed = [&](Phrase phrase) { return words(false, 0, std::move(phrase)); };
  const auto at_now = [&](Phrase phrase) { return words(true, now, std::move(phrase)); };
  const auto by = [&](Asset chain, std::uint64_t height, Phrase phrase) {
    return words(true, by_height(now, s.heights, chain, height), std::move(phrase));
  };
  const auto refund_said = [&](Asset chain, std::uint64_t height) {
    return PhraseValue::of_phrase(refund_opens_phrase(tips_of(s.heights), chain, height));
  };
  const auto coin = [](std::string_view c) { return PhraseValue::of_text(std::string(c)); };
  const auto said = [](std::string_view name, std::vector<PhraseValue> values = {}) {
    return stands_phrase(name, std::move(values));
  };
  // A step held by a watch still reading up to its coin wallet's tip says
  // which lock it is checking, not what it would do.
  const LockView& own = r.maker ? m : t;
  const bool own_on = own.state <= LockView::kFinal;
  const Asset own_lock_chain = r.maker ? maker_chain : taker_chain;
  // A swap found again from the chain sent its lock long ago, on the
  // computer that made it: until its watch has read that lock here, it is
  // being checked, not locked.
  const bool reading_found_lock = r.restored && r.our_lock_txid && !own_on;
  const auto checking_own_lock = [&] {
    return untimed(said("checkingYourLock", {coin(give), coin(network_name(r.give))}));
  };
  const auto checking_their_lock = [&](Asset chain, std::uint64_t height) {
    return by(chain, height,
              said("checkingTheirLock", {coin(get), coin(network_name(get_side(r))), refund_said(chain, height)}));
  };
  // A taker yet to lock waits on theirs: there, until it is final; else
  // until they lock.
  const auto waiting_for_theirs = [&](bool theirs_on) {
    if (theirs_on) return untimed(said("theirsLockedFinal", {coin(get)}));
    return untimed(said("waitingTheyLock", {coin(get)}));
  };
  switch (s.stage == SwapStage::wait || s.stage == SwapStage::maker_unsent ? WatchWait::none
                                                                          : step_waits_for(s)) {
    case WatchWait::none:
      break;
    case WatchWait::own_lock:
      return checking_own_lock();
    case WatchWait::other_lock:
      if (own_on) return checking_their_lock(own_lock_chain, own.refund_from);
      return waiting_for_theirs(m.state <= LockView::kFinal);
  }
  switch (s.stage) {
    case SwapStage::swapped:
      return untimed(said("done", {PhraseValue::of_phrase(received_phrase(r))}));
    case SwapStage::refunded:
      return untimed(came_back_phrase(r));
    case SwapStage::nothing_locked:
      return untimed(said("nothingLocked"));
    case SwapStage::lost:
      return untimed(said("lost", {coin(give)}));
    case SwapStage::taker_lock:
      if (paused_taker(network, r)) return untimed(said("pausedTaker", {coin(network_name(r.give))}));
      if (reading_found_lock) return checking_own_lock();
      return at_now(said("lockingNow", {coin(give)}));
    case SwapStage::maker_claim:
    case SwapStage::taker_claim:
      return at_now(said("claimingNow"));
    case SwapStage::maker_refund:
    case SwapStage::taker_refund:
      return at_now(said("refundingNow"));
    case SwapStage::maker_unsent:
    case SwapStage::wait: break;
  }
  if (r.spend) return at_now(said(r.spend->claim ? "confirmingClaim" : "confirmingRefund"));
  const bool t_on = t.state <= LockView::kFinal;
  const bool m_on = m.state <= LockView::kFinal;
  if (!r.maker && t_on) {
    if (s.locks.secret_known) {
      Phrase phrase = said("collecting", {coin(get)});
      return m_on ? by(maker_chain, m.refund_from, std::move(phrase)) : untimed(std::move(phrase));
    }
    return by(taker_chain, t.refund_from,
              said("waitingTheyCollect", {coin(give), refund_said(taker_chain, t.refund_from)}));
  }
  // Until the coin wallet's watch of their lock has caught up with its
  // chain, what it says of that lock may be long past: the record may know
  // they locked, and the chain that they took it back since.
  // The same holds for the watch of the own lock on a coin chain: the
  // record may know it was sent, the watch not have read it again yet.
  if (r.maker && m.behind) return checking_own_lock();
  if (r.maker && m_on && t.behind) return checking_their_lock(maker_chain, m.refund_from);
  if (r.maker && t_on && m_on) {
    // Their refund came first: nothing of theirs is left to collect, and
    // the own lock comes back once its refund opens.
    if (t.spent == LockView::kRefunded)
      return by(maker_chain, m.refund_from,
                said("theyTookBack", {coin(get), coin(give), refund_said(maker_chain, m.refund_from)}));
    if (t.as_agreed && t.state == LockView::kFinal && t.spent == LockView::kUnspent) {
      const std::uint64_t last_claim = sat_sub(t.refund_from, s.windows.taker_margin);
      if (s.heights.of(taker_chain) < last_claim)
        return by(taker_chain, last_claim, said("theirsLockedCollecting", {coin(get)}));
      return by(maker_chain, m.refund_from,
                said("endsTooSoon", {coin(get), coin(give), refund_said(maker_chain, m.refund_from)}));
    }
    if (t.as_agreed) return by(maker_chain, m.refund_from, said("theirsLockedConfirming", {coin(get)}));
    return by(maker_chain, m.refund_from, said("notAsAgreed", {refund_said(maker_chain, m.refund_from)}));
  }
  if (!r.maker && !t_on && !r.our_lock_txid) return waiting_for_theirs(m_on);
  if (r.maker && !t_on && m_on)
    return by(maker_chain, m.refund_from,
              said("waitingTheyLockRefund", {coin(get), refund_said(maker_chain, m.refund_from)}));
  if (reading_found_lock) return checking_own_lock();
  return untimed(said("locking", {coin(give)}));
}

}  // namespace solvenby::swaps
