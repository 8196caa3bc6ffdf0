/*
 * Turns what the wallet and a coin watch report about a swap's two locks into one status with a
 * stage. For the coin lock, coin_lock_facts reads the watch set and coin_lock_view judges those
 * facts against a tip; slvb_lock_view does the same for the wallet's own coin records. Both give a
 * LockView, which assemble_status orders by maker and taker, uses to settle a sent claim or
 * refund, and passes to action_code. The functions hold no state between calls; settle_pending,
 * also through assemble_status, changes the record by clearing its pending spend.
 */
#include "app_core/swaps/swap_legs.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "app_core/coins/btc_ltc/twin_payments.h"
#include "common/checked_math.h"
#include "common/hex.h"

namespace solvenby::swaps {

namespace {

using checked::sat_add;
using checked::sat_sub;

std::uint8_t spent_of(LockSpend s) {
  switch (s) {
    case LockSpend::claimed: return LockView::kClaimed;
    case LockSpend::refunded: return LockView::kRefunded;
    case LockSpend::unspent: break;
  }
  return LockView::kUnspent;
}

// settle_pending and coin_raise_due test for these two states with state >= kNotSent, so they rely
// on the numeric order of the LockView states.
std::uint8_t unseen(bool sent_by_me) {
  return sent_by_me ? LockView::kSentNotSeen : LockView::kNotSent;
}

}  // namespace

// Every failed check gives the same message. Because coin is Bitcoin or Litecoin and give is SLVB
// or that coin, a record that passes has SLVB on exactly one side, which own_chain and other_chain
// rely on.
MessageOr<LockTerms> lock_terms(const SwapRecord& record) {
  const auto damaged = [] { return fail(contract::Message(kDamagedRecordSaid)); };
  if (record.coin != Asset::btc && record.coin != Asset::ltc) return damaged();
  if (record.give != Asset::slvb && record.give != record.coin) return damaged();
  const std::optional<PublicKey> key = record.their_pubkey();
  if (!key) return damaged();
  LockTerms terms;
  if (record.hash.size() != 64 || !hex::decode_into(record.hash, terms.hash.bytes)) return damaged();
  terms.get_amount = record.get_amount;
  terms.our_timeout = record.our_timeout;
  terms.their_timeout = record.their_timeout;
  terms.their_key = *key;
  terms.taker = !record.maker;
  terms.ltc_for_slvb = record.coin == Asset::ltc && record.give == Asset::slvb;
  return terms;
}

CoinLockFacts coin_lock_facts(const btc::ContractWatchSet& watches, const btc::Htlc& contract,
                              std::uint64_t agreed) {
  CoinLockFacts facts;
  facts.timelock = contract.terms().timelock;
  const btc::ContractWatch* watch = watches.find(contract);
  if (watch == nullptr) return facts;
  facts.watched = true;
  facts.scanned_to = watch->local_chain().tip_height();
  const std::vector<btc::ContractSpend> spends = watch->contract_spends();
  // A spend counts once it is mined: one still in the mempool may never
  // be, and the swap goes on following it (and raising its fee) till then.
  if (!spends.empty() && spends.front().tx && spends.front().confirmed) {
    // The secret itself is not kept here: a Secret wipes itself.
    const bool reveals = contract.find_secret(spends.front().tx->inputs).has_value();
    // A mined spend whose inputs don't reveal the secret counts as a refund; no separate test for
    // a refund is made.
    facts.first_spend = reveals ? CoinLockFacts::Spend::claim : CoinLockFacts::Spend::refund;
    facts.spend_height = spends.front().height;
    std::uint64_t paid = 0;
    for (const btc::TxOut& o : spends.front().tx->outputs) paid = sat_add(paid, o.value);
    facts.spend_paid = paid;
  }
  // An error means funding that differs from the agreed amount, while success with an empty value
  // means none was found and leaves Funding::none.
  auto found = watch->find_funding(agreed);
  if (!found) {
    facts.funding = CoinLockFacts::Funding::not_as_agreed;
  } else if (const auto& f = found.value(); f.has_value()) {
    facts.funding = f->confirmed ? CoinLockFacts::Funding::confirmed : CoinLockFacts::Funding::unconfirmed;
    facts.funding_height = f->height;
  }
  return facts;
}

LockView coin_lock_view(const CoinLockFacts& facts, std::uint64_t coin_tip, bool sent_by_me,
                        std::uint32_t confirmations_needed) {
  LockView view;
  view.refund_from = LockView::kNoCoinRefund;
  if (!facts.watched) {
    view.state = unseen(sent_by_me);
    return view;
  }
  // An unset scanned_to leaves behind false.
  view.behind = facts.scanned_to && *facts.scanned_to < coin_tip;
  switch (facts.first_spend) {
    case CoinLockFacts::Spend::claim: view.spent = LockView::kClaimed; break;
    case CoinLockFacts::Spend::refund: view.spent = LockView::kRefunded; break;
    case CoinLockFacts::Spend::none: view.spent = LockView::kUnspent; break;
  }
  // The spend's own block counts as the first confirmation: mined at 100 with 3 needed, it is
  // final from tip 102. The last comparison covers a tip below the spend's block, where the
  // saturated difference plus one would still read as one confirmation.
  view.spend_final = view.spent != LockView::kUnspent &&
                     sat_sub(coin_tip, facts.spend_height) + 1 >= confirmations_needed &&
                     coin_tip >= facts.spend_height;
  if (view.spent != LockView::kUnspent) view.spend_paid = facts.spend_paid;
  const bool absolute = facts.timelock.form == btc::HtlcTimelock::Form::After;
  switch (facts.funding) {
    case CoinLockFacts::Funding::none:
      view.state = unseen(sent_by_me);
      break;
    case CoinLockFacts::Funding::not_as_agreed:
      view.as_agreed = false;
      view.state = LockView::kLocked;
      // An absolute timelock of 500 opens the refund at 501 whatever the funding. A relative one
      // counts from the funding's height, which isn't known here, so it stays at kNoCoinRefund.
      view.refund_from =
          absolute ? std::uint64_t{facts.timelock.value} + 1 : LockView::kNoCoinRefund;
      break;
    case CoinLockFacts::Funding::unconfirmed:
      view.as_agreed = true;
      view.state = unseen(sent_by_me);
      break;
    case CoinLockFacts::Funding::confirmed: {
      view.as_agreed = true;
      const std::uint64_t confirmations = sat_sub(coin_tip, facts.funding_height) + 1;
      view.state = confirmations >= confirmations_needed ? LockView::kFinal : LockView::kLocked;
      // A relative timelock of 144 on funding at height 1,000 opens at 1,144. The sum is made in
      // 64 bits so it can't wrap, then capped at kNoCoinRefund.
      const std::uint64_t from = absolute ? std::uint64_t{facts.timelock.value} + 1
                                          : std::uint64_t{facts.funding_height} + facts.timelock.value;
      view.refund_from = std::min(from, LockView::kNoCoinRefund);
      break;
    }
  }
  return view;
}

LockView slvb_lock_view(const OwnLockCoin& coin, bool sent_by_me) {
  LockView view;
  switch (coin.found) {
    case OwnLockCoin::Found::no_coin:
      view.state = unseen(sent_by_me);
      break;
    case OwnLockCoin::Found::as_agreed:
      view.as_agreed = true;
      view.spent = spent_of(coin.spent);
      view.spend_final = view.spent != LockView::kUnspent && coin.spend_settled;
      if (view.spent != LockView::kUnspent) view.spend_paid = coin.spend_paid;
      view.refund_from = coin.refund_from;
      view.state = coin.settled ? LockView::kFinal : LockView::kLocked;
      break;
    // The state stays kLocked even when the coin is settled, so a lock on other terms is never
    // reported as final.
    case OwnLockCoin::Found::not_as_agreed:
      view.as_agreed = false;
      view.spent = spent_of(coin.spent);
      view.refund_from = coin.refund_from;
      view.state = LockView::kLocked;
      break;
  }
  return view;
}

PendingState settle_pending(std::optional<PendingSpend>& spend, const LockView& spent_lock) {
  if (!spend) return {};
  // Any spend of the lock ends the wait, whichever kind it was: a pending claim is also cleared
  // when the lock turns out refunded.
  if (spent_lock.state >= LockView::kNotSent || spent_lock.spent == LockView::kUnspent)
    return PendingState{true, spend->claim};
  spend.reset();
  return {};
}

// Sent at 100, the spend lapses at tip 110.
bool slvb_spend_lapsed(const PendingSpend& spend, std::uint64_t slvb_tip) {
  return slvb_tip >= sat_add(spend.sent_at, kSlvbSpendFollowBlocks);
}

bool coin_raise_due(const PendingSpend& spend, std::uint64_t tip, const LockView& claimed_lock,
                    std::uint64_t taker_margin) {
  const bool late = tip >= sat_add(spend.sent_at, kCoinSpendRaiseBlocks);
  // A refund, or a claim whose lock isn't seen on chain, has no refund deadline to race, so only
  // the three-block wait applies.
  if (!spend.claim || claimed_lock.state >= LockView::kNotSent) return late;
  if (late) return true;
  // Sent at 100 with a margin of 4 and the refund opening at 107, a claim is due at tip 101, since
  // 6 blocks are left. Once the refund is open the difference saturates to 0, which also counts as
  // urgent.
  return tip > spend.sent_at &&
         sat_sub(claimed_lock.refund_from, tip) <= std::max(taker_margin, kClaimUrgentBlocks);
}

std::uint64_t paid_fee_rate(std::uint64_t locked, std::uint64_t outputs, std::uint64_t weight,
                            std::optional<std::uint64_t> stored) {
  const std::uint64_t fallback = stored.value_or(app::kSwapFeeFloor);
  if (locked < outputs || weight == 0) return fallback;
  const std::uint64_t fee = locked - outputs;
  if (fee > std::numeric_limits<std::uint64_t>::max() / 1'000) return fallback;
  const std::uint64_t scaled = fee * 1'000;
  // Rounds up without adding to scaled, which could overflow: a fee of 1,000 over weight 700 gives
  // 1,429.
  return scaled / weight + (scaled % weight != 0 ? 1 : 0);
}

std::uint64_t raised_fee_rate(std::uint64_t old, std::uint64_t swap_rate) {
  return std::max(app::min_replacement_rate(old), swap_rate);
}

SwapStatus assemble_status(SwapRecord& record, const SwapHeights& heights, LockView own,
                           LockView other, std::optional<Secret> secret) {
  SwapStatus status;
  status.heights = heights;
  status.own_lock = own;
  status.other_lock = other;
  PendingState pending;
  // A claim spends the other side's lock and a refund spends our own, so the view is picked before
  // settling, which may clear the record's spend.
  if (record.spend) pending = settle_pending(record.spend, record.spend->claim ? other : own);
  const Asset maker_chain = record.maker ? own_chain(record) : other_chain(record);
  const Asset taker_chain = record.maker ? other_chain(record) : own_chain(record);
  status.locks.maker_lock = record.maker ? own : other;
  status.locks.taker_lock = record.maker ? other : own;
  status.locks.maker_tip = heights.of(maker_chain);
  status.locks.taker_tip = heights.of(taker_chain);
  // Must be read before the secret is moved into the status below.
  status.locks.secret_known = secret.has_value();
  status.locks.spend_pending = pending.pending;
  status.locks.pending_is_claim = pending.is_claim;
  status.secret = std::move(secret);
  status.windows = leg_margins(record);
  // Comes last because it needs the windows and all the role-ordered locks filled in.
  status.stage = action_code(!record.maker, status.windows, status.locks);
  return status;
}

}  // namespace solvenby::swaps
