/*
 * Holds the arithmetic and state changes of a single two-asset pool, where index 0 of a per-side
 * array is the pair's lo asset and index 1 its hi asset. Fees run through an accumulator:
 * accrue_fee raises fee_per_weight, a position keeps a snapshot of it, and the growth since that
 * snapshot times the position's weight is what it has earned. A pool that is not direct first
 * gathers deposits in its window; from open_height on, pool_tick turns them into positions through
 * depositor_caps and settle_window, or pushes the opening back. Swaps are only checked and
 * described here: finish_swap returns a TradeHop and leaves the reserves alone.
 */
#include "market/pool.h"

#include <algorithm>

namespace solvenby::market {
namespace {

U256 wide(U128 v) { return amount::to_u256(v); }

// floor(n * 10,000 / d) for 256-bit n and d, as a 128-bit value.
MarketResult<U128> bps_of(const U256& n, const U256& d) {
  auto q = checked_div(mul_wide(n, U256(10'000)), d);
  if (!q) return fail(MarketError::overflow());
  auto q256 = q->to_u256();
  if (!q256) return fail(MarketError::overflow());
  auto r = amount::to_u128(*q256);
  if (!r) return fail(MarketError::overflow());
  return *r;
}

}  // namespace

std::optional<U128> price_of(U128 a, U128 b) { return amount::mul_div_u128(a, kPriceScale, b); }

// Measures how far a/b lies from reference, in basis points of the reference. Both sides are
// cross-multiplied, so nothing is rounded before the last division: a = 105, b = 100 and a
// reference of exactly kPriceScale give a difference of 5 against 100, or 500. Two 128-bit factors
// always fit 256 bits, so the dereferenced products cannot be empty.
MarketResult<U128> deviation_bps(U128 a, U128 b, U128 reference) {
  if (reference == 0) return fail(MarketError::plain(MarketError::Kind::ZeroPrice));
  if (b == 0) return fail(MarketError::plain(MarketError::Kind::ZeroAmount));
  const U256 x = *mul_wide(wide(a), wide(kPriceScale)).to_u256();
  const U256 y = *mul_wide(wide(b), wide(reference)).to_u256();
  const U256 diff = x >= y ? x - y : y - x;
  return bps_of(diff, y);
}

}  // namespace solvenby::market

namespace solvenby::market::pool {
namespace {

using K = MarketError::Kind;

U256 wide(U128 v) { return amount::to_u256(v); }

MarketResult<U256> add256(const U256& x, const U256& y) {
  auto r = checked_add(x, y);
  if (!r) return fail(MarketError::overflow());
  return *r;
}
// An underflow is reported with the same overflow error as a sum that is too large.
MarketResult<U256> sub256(const U256& x, const U256& y) {
  auto r = checked_sub(x, y);
  if (!r) return fail(MarketError::overflow());
  return *r;
}

}  // namespace

std::optional<int> side_of(const MarketPool& pool, MarketAsset asset) {
  if (asset == pool.pair.lo) return 0;
  if (asset == pool.pair.hi) return 1;
  return std::nullopt;
}

// The price is hi per lo, scaled by kPriceScale: reserves of 100 lo and 250 hi give 2.5 times the
// scale.
std::optional<U128> pool_price(const MarketPool& pool) {
  if (pool.reserves[0] == 0 || pool.reserves[1] == 0) return std::nullopt;
  return price_of(pool.reserves[1], pool.reserves[0]);
}

// Counts only the account's positions that are past their warm-up, but divides by all shares in
// the pool. With 30 earning shares out of 120 and a reserve of 1,000, the result is 250.
MarketResult<U128> earning_liquidity_value(const MarketPool& pool, const MarketAccount& account, MarketAsset asset) {
  const auto side = side_of(pool, asset);
  if (!side) return fail(MarketError::with_asset(K::AssetNotInPair, asset));
  if (pool.total_shares == 0) return U128{0};
  U128 s = 0;
  for (const auto& [id, p] : pool.positions)
    if (p.owner == account && p.earning) s = SOLVENBY_TRY(add(s, p.shares));
  return mul_div(s, pool.reserves[*side], pool.total_shares);
}

// Spreads a fee over the current total weight. An amount of 0 with record false adds nothing new
// and just distributes what is pending, which is how step_pool uses it. Every sum that can fail is
// worked out before the first write, so an error leaves the pool unchanged.
MarketResult<void> accrue_fee(MarketPool& pool, int side, U128 amount, bool record) {
  const auto i = static_cast<std::size_t>(side);
  const U128 collected =
      record ? SOLVENBY_TRY(add(pool.fees_collected[i], amount)) : pool.fees_collected[i];
  const U128 p = SOLVENBY_TRY(add(pool.pending_fees[i], amount));
  // With no earning weight there is nobody to credit, so the fee waits in pending_fees until a
  // later call finds some weight.
  if (p == 0 || pool.total_weight == 0) {
    pool.fees_collected[i] = collected;
    pool.pending_fees[i] = p;
    return {};
  }
  const U256 scaled = *mul_wide(wide(p), wide(kPriceScale)).to_u256();
  const U256 n = SOLVENBY_TRY(add256(scaled, pool.fee_remainder[i]));
  // The remainder is carried into the next distribution so that rounding loses nothing: n = 1,000
  // over a weight of 300 adds 3 per weight and keeps 100 for next time.
  const auto qr = *divmod(n, wide(pool.total_weight));
  const U256 per_weight = SOLVENBY_TRY(add256(pool.fee_per_weight[i], qr.quot));
  pool.fees_collected[i] = collected;
  pool.fee_per_weight[i] = per_weight;
  pool.fee_remainder[i] = qr.rem;
  pool.pending_fees[i] = 0;
  return {};
}

// Takes out the kPriceScale factor that accrue_fee put in. The division rounds down, so positions
// together are never credited more than was distributed.
MarketResult<U128> fee_for_weight(U128 weight, const U256& delta) {
  const auto q = *checked_div(mul_wide(wide(weight), delta), U512(wide(kPriceScale)));
  auto q256 = q.to_u256();
  if (!q256) return fail(MarketError::overflow());
  auto r = amount::to_u128(*q256);
  if (!r) return fail(MarketError::overflow());
  return *r;
}

namespace {

// What bringing position up to date adds per side: (earned, bonus).
MarketResult<std::array<Amounts, 2>> entitlement(const Accumulators& fpw, const LiquidityPosition& position) {
  std::array<Amounts, 2> out{};
  if (!position.earning) return out;
  // Weights are shares times a multiplier in which 100 means no tier. Ten shares at a multiplier
  // of 125 weigh 1,250 against a base weight of 1,000.
  const U128 weight = SOLVENBY_TRY(mul(position.shares, tier_multiplier(position.tier)));
  const U128 base_weight = SOLVENBY_TRY(mul(position.shares, 100));
  for (std::size_t i = 0; i < 2; ++i) {
    const U256 delta = SOLVENBY_TRY(sub256(fpw[i], position.snapshot[i]));
    const U128 earned = SOLVENBY_TRY(fee_for_weight(weight, delta));
    const U128 base = SOLVENBY_TRY(fee_for_weight(base_weight, delta));
    out[0][i] = earned;
    // The bonus is the part of earned that is due to the tier, not an amount on top of it.
    out[1][i] = SOLVENBY_TRY(sub(earned, base));
  }
  return out;
}

}  // namespace

// Must run before a position's shares or tier change, because the growth since the snapshot is
// valued at the current weight. Moving the snapshot afterwards keeps the same fees from being
// counted twice. The sums are added in place, one side after the other, so a caller that needs all
// or nothing works on a copy, as pool_tick does.
MarketResult<void> bring_up_to_date(const Accumulators& fee_per_weight, LiquidityPosition& position) {
  const auto e = SOLVENBY_TRY(entitlement(fee_per_weight, position));
  for (std::size_t i = 0; i < 2; ++i) {
    position.owed[i] = SOLVENBY_TRY(add(position.owed[i], e[0][i]));
    position.bonus[i] = SOLVENBY_TRY(add(position.bonus[i], e[1][i]));
  }
  position.snapshot = fee_per_weight;
  return {};
}

// Gives the total that bring_up_to_date would leave in owed, without moving the snapshot or
// storing anything.
MarketResult<Amounts> position_fees(const MarketPool& pool, LotId id) {
  auto it = pool.positions.find(id);
  if (it == pool.positions.end()) return fail(MarketError::with_id(K::UnknownPosition, id.value));
  const auto e = SOLVENBY_TRY(entitlement(pool.fee_per_weight, it->second));
  Amounts out{};
  for (std::size_t i = 0; i < 2; ++i) out[i] = SOLVENBY_TRY(add(it->second.owed[i], e[0][i]));
  return out;
}

MarketResult<TradeHop> finish_swap(const MarketPool& pool, int in_side, U128 gross_in, U128 net_in, U128 out,
                                   const FeeSplit& fee) {
  const auto s = static_cast<std::size_t>(in_side);
  const std::size_t o = 1 - s;
  const U128 r_in = pool.reserves[s];
  const U128 r_out = pool.reserves[o];
  const U128 in_new = SOLVENBY_TRY(add(r_in, net_in));
  const U128 out_new = SOLVENBY_TRY(sub(r_out, out));
  if (out_new == 0) return fail(MarketError::plain(K::PoolCannotSupply));
  // The price move is 1 - y/x, the relative fall of the output reserve per unit of input reserve.
  // From reserves of 1,000 and 1,000, a net input of 100 and an output of 90 give x = 1,100,000
  // and y = 910,000, a move of 1,727 basis points.
  const U256 x = *mul_wide(wide(in_new), wide(r_out)).to_u256();
  const U256 y = *mul_wide(wide(out_new), wide(r_in)).to_u256();
  const U256 diff = SOLVENBY_TRY(sub256(x, y));
  auto q = checked_div(mul_wide(diff, U256(10'000)), U512(x));
  if (!q) return fail(MarketError::overflow());
  auto q256 = q->to_u256();
  auto move = q256 ? amount::to_u128(*q256) : std::nullopt;
  if (!move) return fail(MarketError::overflow());
  if (*move > kMaxPriceMoveBps) return fail(MarketError::numbers(K::PriceMoveTooLarge, *move, kMaxPriceMoveBps));

  // Only direct pools are held to a reference price. One whose reference is unset refuses the
  // swap, while an unguarded one skips the band check.
  if (pool.direct) {
    switch (pool.reference.kind) {
      case ReferencePrice::Kind::Unset: return fail(MarketError::with_pair(K::NoReferencePrice, pool.pair));
      case ReferencePrice::Kind::Unguarded: break;
      case ReferencePrice::Kind::Set: {
        Amounts after = pool.reserves;
        after[s] = in_new;
        after[o] = out_new;
        const U128 old_d = SOLVENBY_TRY(deviation_bps(pool.reserves[1], pool.reserves[0], pool.reference.price));
        const U128 new_d = SOLVENBY_TRY(deviation_bps(after[1], after[0], pool.reference.price));
        // Outside the band a swap still passes if it does not increase the deviation. With a band
        // of 200 and a deviation of 500, ending at 450 is accepted and ending at 520 is not, so
        // trading can bring the price back.
        if (!(new_d <= pool.reference.band_bps || new_d <= old_d))
          return fail(MarketError::numbers(K::OutsideGuardBand, pool.reference.band_bps));
        break;
      }
    }
  }

  TradeHop hop;
  hop.fee = fee;
  hop.reserves_before = pool.reserves;
  hop.gross_in = gross_in;
  hop.net_in = net_in;
  hop.out = out;
  hop.price_move_bps = *move;
  hop.pair = pool.pair;
  hop.input = s == 0 ? pool.pair.lo : pool.pair.hi;
  hop.output = s == 0 ? pool.pair.hi : pool.pair.lo;
  return hop;
}

MarketResult<void> add_window_deposit(MarketPool& pool, const MarketAccount& account, Amounts amounts,
                                      std::uint64_t height, std::uint64_t now) {
  if (pool.direct || pool.open_for_trading) return fail(MarketError::with_pair(K::WindowClosed, pool.pair));
  // An open_height smaller than the freeze clamps to 0, which refuses every height, where a plain
  // subtraction would wrap round to a huge one.
  const std::uint64_t freeze_from = pool.open_height < kFreezeBlocks ? 0 : pool.open_height - kFreezeBlocks;
  if (height >= freeze_from) return fail(MarketError::with_pair(K::PreOpeningFreeze, pool.pair));
  // One side may be zero; settle_window gives shares for one-sided deposits too.
  if (amounts[0] == 0 && amounts[1] == 0) return fail(MarketError::plain(K::ZeroAmount));
  const auto found = pool.window.find(account);
  WindowDeposit d = found == pool.window.end() ? WindowDeposit{} : found->second;
  Amounts totals{};
  for (std::size_t i = 0; i < 2; ++i) {
    totals[i] = SOLVENBY_TRY(add(pool.window_totals[i], amounts[i]));
    d.amounts[i] = SOLVENBY_TRY(add(d.amounts[i], amounts[i]));
  }
  // The new time covers the account's whole merged deposit, so topping up restarts the warm-up of
  // the earlier amounts as well.
  d.last_at = now;
  pool.window_totals = totals;
  pool.window[account] = d;
  return {};
}

// Finds for each side the largest cap that is at most pct percent of the total left once every
// deposit is cut to that cap. For deposits of 100, 10 and 10 at 50 percent the cap is 20, half of
// 20 + 10 + 10; at 21 the total of 41 would allow only 20. A lone depositor at 50 percent gets a
// cap of 0, which makes settle_window return no settlement.
MarketResult<Amounts> depositor_caps(const MarketPool& pool, U128 pct) {
  Amounts caps{};
  for (std::size_t side = 0; side < 2; ++side) {
    std::vector<U128> amounts;
    U128 largest = 0;
    for (const auto& [account, d] : pool.window) {
      if (d.amounts[side] == 0) continue;
      amounts.push_back(d.amounts[side]);
      largest = std::max(largest, d.amounts[side]);
    }
    if (pct >= 100) {
      caps[side] = largest;
      continue;
    }
    U128 lo = 0;
    U128 hi = largest;
    // Bisection works because the capped total grows ever more slowly as the cap rises: once a cap
    // is too high, every higher one is too.
    while (lo < hi) {
      const U128 gap = hi - lo;
      // The midpoint rounds up so that lo = mid always makes progress; rounded down, a gap of 1
      // would loop forever. Working from the gap also avoids overflow in lo + hi.
      const U128 mid = lo + gap / 2 + (gap & 1);
      U128 sum = 0;
      for (U128 a : amounts) sum = SOLVENBY_TRY(add(sum, std::min(a, mid)));
      const U128 allowed = SOLVENBY_TRY(mul_div(sum, pct, 100));
      if (allowed < mid)
        hi = mid - 1;
      else
        lo = mid;
    }
    caps[side] = lo;
  }
  return caps;
}

// Works out the opening without touching the pool. An empty result means that no opening is
// possible, which step_pool treats as a postponement and not as an error.
MarketResult<std::optional<OpeningSettlement>> settle_window(const MarketPool& pool, Amounts minimums, U128 pct) {
  const Amounts caps = SOLVENBY_TRY(depositor_caps(pool, pct));
  Amounts sums{};
  for (const auto& [account, d] : pool.window)
    for (std::size_t i = 0; i < 2; ++i) sums[i] = SOLVENBY_TRY(add(sums[i], std::min(d.amounts[i], caps[i])));
  if (sums[0] == 0 || sums[1] == 0) return std::optional<OpeningSettlement>{};
  // Keeps 2 * sums[i] below from overflowing 128 bits.
  const U128 half_max = U128{1} << 127;
  if (sums[0] >= half_max || sums[1] >= half_max) return fail(MarketError::overflow());
  // k only sets the scale of the shares, and each side earns half of it. With sums of 100 lo and
  // 400 hi, k is 40,000, and a deposit of 50 lo alone gets 40,000 * 50 / 200 = 10,000 shares, a
  // quarter of the pool.
  const U128 k = amount::saturating_mul_u128(sums[0], sums[1]);
  OpeningSettlement s;
  s.totals = sums;
  s.reserves = sums;
  const MarketAsset assets[2] = {pool.pair.lo, pool.pair.hi};
  for (const auto& [account, d] : pool.window) {
    Amounts x{};
    for (std::size_t i = 0; i < 2; ++i) {
      x[i] = std::min(d.amounts[i], caps[i]);
      if (d.amounts[i] > x[i]) s.refunds.push_back({account, d.amounts[i] - x[i], assets[i]});
    }
    U128 shares = 0;
    for (std::size_t i = 0; i < 2; ++i)
      shares = SOLVENBY_TRY(add(shares, SOLVENBY_TRY(mul_div(k, x[i], 2 * sums[i]))));
    // A deposit too small for even one share is refunded in full and taken out of reserves, while
    // totals still includes it. The counts use the amounts left after the cap.
    if (shares > 0) {
      for (std::size_t i = 0; i < 2; ++i)
        if (x[i] > 0 && x[i] >= minimums[i]) ++s.counted[i];
      s.positions.push_back({account, shares, d.last_at});
    } else {
      for (std::size_t i = 0; i < 2; ++i) {
        if (x[i] == 0) continue;
        s.refunds.push_back({account, x[i], assets[i]});
        s.reserves[i] -= x[i];
      }
    }
  }
  // Checked again because those refunds may have emptied a side.
  if (s.reserves[0] == 0 || s.reserves[1] == 0 || s.positions.empty()) return std::optional<OpeningSettlement>{};
  return std::optional<OpeningSettlement>(std::move(s));
}

MarketResult<AddedPosition> add_to_open_pool(MarketPool& pool, LotId id, const MarketAccount& account,
                                             Amounts amounts, std::optional<U128> reference, std::uint64_t now) {
  if (!pool.direct && !pool.open_for_trading) return fail(MarketError::with_pair(K::PoolNotOpen, pool.pair));
  AddedPosition added;
  if (pool.total_shares > 0) {
    // The scarcer side decides the shares. With reserves of 100 and 400, 1,000 shares and an offer
    // of 10 and 80, the sides would give 100 and 200; 100 shares are issued, 10 and 40 are used,
    // and the other 40 is not taken.
    const U128 by_lo = SOLVENBY_TRY(mul_div(amounts[0], pool.total_shares, pool.reserves[0]));
    const U128 by_hi = SOLVENBY_TRY(mul_div(amounts[1], pool.total_shares, pool.reserves[1]));
    added.shares = std::min(by_lo, by_hi);
    // Rounding up makes the newcomer bear the fraction, not the existing holders, and still never
    // exceeds the amounts offered.
    for (std::size_t i = 0; i < 2; ++i)
      added.used[i] = SOLVENBY_TRY(mul_div_ceil(added.shares, pool.reserves[i], pool.total_shares));
  } else {
    if (amounts[0] == 0 || amounts[1] == 0) return fail(MarketError::with_pair(K::FirstDepositNeedsBoth, pool.pair));
    // The first deposit sets the pool's price, so in a direct pool it has to lie close to the
    // given reference.
    if (pool.direct) {
      if (!reference) return fail(MarketError::with_pair(K::NoReferencePrice, pool.pair));
      const U128 d = SOLVENBY_TRY(deviation_bps(amounts[1], amounts[0], *reference));
      if (d > kReferenceLimitBps) return fail(MarketError::numbers(K::OffReference, d, kReferenceLimitBps));
    }
    added.shares = amount::saturating_mul_u128(amounts[0], amounts[1]);
    added.used = amounts;
  }
  if (added.shares == 0) return fail(MarketError::plain(K::TooSmall));
  Amounts reserves{};
  for (std::size_t i = 0; i < 2; ++i)
    reserves[i] = SOLVENBY_TRY(add(pool.reserves[i], added.used[i]));
  const U128 total_shares = SOLVENBY_TRY(add(pool.total_shares, added.shares));
  pool.reserves = reserves;
  pool.total_shares = total_shares;
  LiquidityPosition p;
  p.owner = account;
  p.shares = added.shares;
  p.snapshot = pool.fee_per_weight;
  p.deposited_at = now;
  // Shares count in total_shares at once, but the position joins total_weight only when step_pool
  // finds the warm-up over. The saturating sum stops a late time from wrapping to an early one.
  p.warm_until = checked::sat_add(now, kWarmUpSeconds);
  pool.positions[id] = p;
  return added;
}

namespace {

// The clock step over `pool` in place; a failure leaves it part done, so
// pool_tick runs it on a copy.
MarketResult<std::vector<Refund>> step_pool(MarketPool& pool, std::uint64_t height,
                                            std::uint64_t now, std::uint64_t& next_position_id,
                                            bool ready, Amounts minimums,
                                            const WindowRules& rules) {
  std::vector<Refund> refunds;
  if (!pool.direct && !pool.open_for_trading && height >= pool.open_height) {
    std::optional<OpeningSettlement> settled;
    if (ready) {
      settled = SOLVENBY_TRY(settle_window(pool, minimums, rules.max_depositor_share_pct));
      // Too few depositors who meet the minimums on either side counts as not being ready: the
      // window stays as it is and the opening moves back.
      if (settled && (settled->counted[0] < rules.depositors_needed || settled->counted[1] < rules.depositors_needed))
        settled.reset();
    }
    if (settled) {
      for (const NewPosition& n : settled->positions) {
        if (next_position_id == kU64Max) return fail(MarketError::overflow());
        const LotId id{next_position_id++};
        pool.total_shares = SOLVENBY_TRY(add(pool.total_shares, n.shares));
        LiquidityPosition p;
        p.owner = n.account;
        p.shares = n.shares;
        p.deposited_at = n.deposited_at;
        // The warm-up runs from the last deposit and not from the opening, so the loop below may
        // set a position earning in this same step.
        p.warm_until = checked::sat_add(n.deposited_at, kWarmUpSeconds);
        p.snapshot = pool.fee_per_weight;
        pool.positions[id] = p;
      }
      pool.window.clear();
      pool.reserves = settled->reserves;
      pool.opening_totals = settled->totals;
      pool.window_totals = {};
      pool.open_for_trading = true;
      refunds = std::move(settled->refunds);
    } else {
      // The extension counts from the current height, so a late tick still grants the full length.
      pool.open_height = checked::sat_add(height, kExtensionBlocks);
      if (pool.extensions != ~std::uint32_t{0}) ++pool.extensions;
    }
  }
  for (auto& [id, p] : pool.positions) {
    if (p.tier != kNoTier && now >= p.commitment_ends_at) {
      // Fees up to now are credited at the tier's weight before the tier is dropped.
      SOLVENBY_TRY(bring_up_to_date(pool.fee_per_weight, p));
      if (p.earning) {
        // Only the part above the base of 100 leaves total_weight: 10 shares in tier 1 take off
        // 500. A position still warming up was never counted, so nothing is subtracted for it.
        const U128 extra = p.tier == 0 ? 25 : p.tier == 1 ? 50 : 100;
        pool.total_weight = SOLVENBY_TRY(sub(pool.total_weight, SOLVENBY_TRY(mul(p.shares, extra))));
      }
      // The owed amount already includes the bonus, so this clears the separate tally and takes
      // nothing from the owner.
      p.bonus = {};
      p.tier = kNoTier;
    }
    if (!p.earning && now >= p.warm_until) {
      p.earning = true;
      // Starting from the current accumulator keeps the position from claiming fees spread before
      // it began to earn.
      p.snapshot = pool.fee_per_weight;
      pool.total_weight = SOLVENBY_TRY(add(pool.total_weight, SOLVENBY_TRY(mul(p.shares, tier_multiplier(p.tier)))));
    }
  }
  // Runs after the loop so that fees which waited for some weight also reach positions that
  // started earning in this step.
  if (pool.total_weight > 0) {
    SOLVENBY_TRY(accrue_fee(pool, 0, 0, false));
    SOLVENBY_TRY(accrue_fee(pool, 1, 0, false));
  }
  return refunds;
}

}  // namespace

// The id counter is advanced on a copy as well, so a failed tick uses up no position ids. The
// refunds are returned for the caller to pay out.
MarketResult<std::vector<Refund>> pool_tick(MarketPool& pool, std::uint64_t height,
                                            std::uint64_t now, std::uint64_t& next_position_id,
                                            bool ready, Amounts minimums,
                                            const WindowRules& rules) {
  MarketPool work = pool;
  std::uint64_t next = next_position_id;
  auto refunds = SOLVENBY_TRY(step_pool(work, height, now, next, ready, minimums, rules));
  pool = std::move(work);
  next_position_id = next;
  return refunds;
}

}  // namespace solvenby::market::pool
