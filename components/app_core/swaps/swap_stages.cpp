/*
 * Works out a swap's stage and its time margins from two lock views by arithmetic alone, with no
 * wallet or chain access. action_code picks the rules of the wallet's role, fed with the windows
 * of leg_margins; lock_still_safe asks the same rules again as if the own lock were unsent, then
 * weighs own_lock_margin. In the stage rules the first match wins, so their order matters. They
 * also compare lock states by number: a state below kNotSent means the lock is on chain.
 */
#include "app_core/swaps/swap_stages.h"

#include <algorithm>
#include <cmath>

#include "common/checked_math.h"

namespace solvenby::swaps {

namespace {

using checked::sat_add;
using checked::sat_mul;
using checked::sat_sub;

// floor(sqrt(n)), exact over all of u64.
std::uint64_t isqrt(std::uint64_t n) {
  // Near 2^64 the double rounds up and the root comes out as 2^32, whose square wraps to 0; the
  // bound of 0xFFFF'FFFF below catches that before squaring.
  auto r = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(n)));
  // The double may be off by one either way near the top of the range.
  while (r > 0 && (r > 0xFFFF'FFFFull || r * r > n)) --r;
  while (r < 0xFFFF'FFFFull && (r + 1) * (r + 1) <= n) ++r;
  return r;
}

// The chains holding the maker's and the taker's lock: the side that gives
// the coin locks on the coin chain.
struct LockChains {
  Asset maker;
  Asset taker;
};
LockChains lock_chains(const SwapRecord& r) {
  const Asset other = r.give == Asset::slvb ? r.coin : Asset::slvb;
  return r.maker ? LockChains{r.give, other} : LockChains{other, r.give};
}

std::uint64_t coin_from(const SwapRecord& r) {
  return r.coin == Asset::ltc ? r.ltc_from : r.btc_from;
}

std::uint64_t lock_length(const SwapRecord& r, std::uint32_t deadline, Asset chain) {
  if (chain == Asset::slvb) return deadline;
  return sat_sub(deadline, coin_from(r));
}

// Splits on the taker's own lock: while unsent, whether to send it; once on chain, whether to
// claim the maker's lock or take the own one back.
SwapStage taker_stage(const SwapWindows& w, const StageInputs& in) {
  const LockView& m = in.maker_lock;
  const LockView& t = in.taker_lock;
  const std::uint64_t tip_m = in.maker_tip;
  const bool x = in.spend_pending && in.pending_is_claim;
  const auto waiting = [&] { return tip_m < w.give_up_at ? SwapStage::wait : SwapStage::nothing_locked; };
  // A spend already under way, claim or refund, holds the refund back, as does a tip below the
  // first height that can mine it.
  const auto refund_rule = [&] {
    if (in.spend_pending) return SwapStage::wait;
    if (in.taker_tip < t.refund_from) return SwapStage::wait;
    return SwapStage::taker_refund;
  };
  // For a maker's lock from 900,000 to 900,432 the margin is 324, so the last tip that passes is
  // 900,108.
  const bool maker_margin_left = sat_add(tip_m, w.maker_margin) <= m.refund_from;

  if (t.state == LockView::kSentNotSeen) return SwapStage::wait;
  if (t.state == LockView::kNotSent) {
    if (m.state >= LockView::kNotSent) return waiting();
    if (!m.as_agreed) return SwapStage::nothing_locked;
    if (m.state == LockView::kFinal && m.spent == LockView::kUnspent)
      return maker_margin_left ? SwapStage::taker_lock : SwapStage::nothing_locked;
    if (m.spent != LockView::kUnspent) return SwapStage::nothing_locked;
    if (!maker_margin_left) return SwapStage::nothing_locked;
    // Reached only while the maker's lock is agreed and unspent but not yet final.
    return waiting();
  }
  // The own lock is on chain.
  if (m.state <= LockView::kFinal && m.spent == LockView::kClaimed) {
    if (t.spent == LockView::kClaimed) return in.secret_known ? SwapStage::swapped : SwapStage::lost;
    if (t.spent == LockView::kRefunded) return SwapStage::refunded;
    return in.secret_known ? SwapStage::swapped : refund_rule();
  }
  if (t.spent == LockView::kClaimed) {
    if (m.state >= LockView::kNotSent) return SwapStage::lost;
    if (m.spent != LockView::kUnspent) return SwapStage::lost;
    if (in.spend_pending) return SwapStage::wait;
    // The maker's claim shows the secret on chain; until the wallet has read it there is nothing
    // to claim with.
    return in.secret_known ? SwapStage::taker_claim : SwapStage::wait;
  }
  if (t.spent == LockView::kRefunded) return SwapStage::refunded;
  // Unlike the branch above, only a pending claim holds this back; a pending refund doesn't.
  if (m.state <= LockView::kFinal && in.secret_known && m.spent == LockView::kUnspent)
    return x ? SwapStage::wait : SwapStage::taker_claim;
  return refund_rule();
}

SwapStage maker_stage(const SwapWindows& w, const StageInputs& in) {
  const LockView& m = in.maker_lock;
  const LockView& t = in.taker_lock;
  const bool f = in.spend_pending;
  const auto own_refund = [&] {
    return in.maker_tip < m.refund_from ? SwapStage::wait : SwapStage::maker_refund;
  };
  if (m.state == LockView::kNotSent) return SwapStage::maker_unsent;
  if (m.state == LockView::kSentNotSeen) return SwapStage::wait;
  if (t.state >= LockView::kNotSent) {
    if (m.spent == LockView::kClaimed) return SwapStage::lost;
    if (m.spent == LockView::kRefunded) return SwapStage::refunded;
    return f ? SwapStage::wait : own_refund();
  }
  // Tested before the own lock's state, so collecting the taker's lock counts as swapped whatever
  // became of the own one.
  if (t.spent == LockView::kClaimed) return SwapStage::swapped;
  if (m.spent == LockView::kClaimed) {
    if (t.spent == LockView::kRefunded) return SwapStage::lost;
    // The taker has already claimed the own lock, so the claim goes out without the margin test
    // used further down.
    return f ? SwapStage::wait : SwapStage::maker_claim;
  }
  if (m.spent == LockView::kRefunded) return SwapStage::refunded;
  if (f) return SwapStage::wait;
  // The comparison is strict: with a margin of 54 and a refund from 900,216, tip 900,161 still
  // claims and 900,162 doesn't, as the claim would then race the refund.
  if (t.as_agreed && t.state == LockView::kFinal && t.spent == LockView::kUnspent &&
      sat_add(in.taker_tip, w.taker_margin) < t.refund_from)
    return SwapStage::maker_claim;
  return own_refund();
}

}  // namespace

SwapWindows leg_margins(const SwapRecord& r) {
  const std::uint32_t maker_deadline = r.maker ? r.our_timeout : r.their_timeout;
  const std::uint32_t taker_deadline = r.maker ? r.their_timeout : r.our_timeout;
  const LockChains chains = lock_chains(r);
  // A maker's length of 432 blocks gives 324 and a taker's of 216 gives 54, both rounded down.
  return SwapWindows{
      lock_length(r, maker_deadline, chains.maker) * 3 >> 2,
      lock_length(r, taker_deadline, chains.taker) >> 2,
      r.taker_gives_up_at,
  };
}

std::uint64_t BlockPace::fastest() const {
  // An observed pace can only make the estimate more careful: 75 observed against 60 nominal gives
  // 60 here and 75 in slowest().
  return observed ? std::min(*observed, nominal) : nominal;
}
std::uint64_t BlockPace::slowest() const {
  return observed ? std::max(*observed, nominal) : nominal;
}
BlockPace BlockPace::of(Asset chain, std::optional<std::uint64_t> observed) {
  return BlockPace{chain == Asset::slvb ? observed : std::nullopt, block_seconds(chain)};
}

SwapStage action_code(bool taker, const SwapWindows& windows, const StageInputs& in) {
  return taker ? taker_stage(windows, in) : maker_stage(windows, in);
}

__int128 margin_amount(std::uint64_t a, const BlockPace& pace_a, std::uint64_t b,
                       const BlockPace& pace_b, std::uint64_t c) {
  // With 400 blocks, isqrt(1,600) = 40, so 360 blocks are counted. Below five blocks nothing is
  // left.
  const std::uint64_t least = sat_mul(sat_sub(a, isqrt(sat_mul(4, a))), pace_a.fastest());
  const std::uint64_t most = sat_mul(sat_add(b, isqrt(sat_mul(4, b))), pace_b.slowest());
  // Signed and 128 bits wide, since the result may be negative and both terms may fill 64 bits.
  return static_cast<__int128>(least) - (static_cast<__int128>(most) + c);
}

bool lock_still_safe(Network network, const SwapRecord& record, const SafetyInputs& status) {
  const bool regtest = network == Network::regtest;
  StageInputs unsent = status.locks;
  // Changed on a copy. A maker's record never reaches the taker_lock stage, so it fails the next
  // test.
  unsent.taker_lock.state = LockView::kNotSent;
  if (action_code(!record.maker, leg_margins(record), unsent) != SwapStage::taker_lock)
    return false;
  if (record.give != Asset::slvb && !regtest) return false;
  if (status.locks.maker_lock.state >= LockView::kNotSent) return false;
  return own_lock_margin(record, status) >= safe_margin_for(network);
}

__int128 own_lock_margin(const SwapRecord& record, const SafetyInputs& status) {
  const LockView& m = status.locks.maker_lock;
  const LockChains chains = lock_chains(record);
  const std::uint32_t taker_deadline = record.maker ? record.their_timeout : record.our_timeout;
  const bool taker_on_slvb = chains.taker == Asset::slvb;
  const std::uint64_t a = sat_sub(m.refund_from, status.locks.maker_tip);
  // An SLVB lock runs its full count from whenever it is sent, while a coin lock ends at a fixed
  // height, so only there is the tip taken off.
  const std::uint64_t b =
      taker_on_slvb ? taker_deadline : sat_sub(taker_deadline, status.locks.taker_tip);
  const std::uint64_t c = taker_on_slvb ? 1'800 : 0;
  return margin_amount(a, BlockPace::of(chains.maker, status.slvb_pace), b,
                       BlockPace::of(chains.taker, status.slvb_pace), c);
}

}  // namespace solvenby::swaps
