/*
 * Computes swap fees and turns them into quotes without changing the pool. A fixed input goes
 * through split_fee and then the reserve formula; a fixed output runs the formula backwards and
 * lets gross_for_net search for the input that covers the fee. Both ways end in pool::finish_swap,
 * and amounts round in the pool's favour.
 */
#include "market/fee.h"

#include <algorithm>

#include "market/pool.h"

namespace solvenby::market::fee {
namespace {

using K = MarketError::Kind;
constexpr U128 kBps = 10'000;

// The refusals every swap step starts with.
MarketResult<void> check_tradeable(const MarketPool& pool) {
  if (!pool.open_for_trading) return fail(MarketError::with_pair(K::PoolNotOpen, pool.pair));
  if (pool.paused) return fail(MarketError::with_pair(K::PoolPaused, pool.pair));
  if (pool.reserves[0] == 0 || pool.reserves[1] == 0) return fail(MarketError::with_pair(K::NoLiquidity, pool.pair));
  return {};
}

}  // namespace

// The products are summed before dividing, so the total rounds up once. With amount 1000,
// threshold 400, own rate 10, pool rate 30 and 5 for each fund, tiered is 4000 + 18000 = 22000 and
// the sum 32000: total 4, pool 2, dev 0, lp fund 2.
MarketResult<FeeSplit> split_fee(const FeeSchedule& schedule, U128 amount, U128 threshold) {
  const U128 low = std::min(amount, threshold);
  const U128 high = amount - low;
  const U128 tiered = SOLVENBY_TRY(
      add(SOLVENBY_TRY(mul(low, schedule.own_liquidity_rate_bps)), SOLVENBY_TRY(mul(high, schedule.pool_rate_bps))));
  const U128 dev = SOLVENBY_TRY(mul(amount, schedule.dev_rate_bps));
  const U128 lp = SOLVENBY_TRY(mul(amount, schedule.lp_fund_rate_bps));
  const U128 sum = SOLVENBY_TRY(add(SOLVENBY_TRY(add(tiered, dev)), lp));
  FeeSplit f;
  f.total = sum / kBps + (sum % kBps != 0 ? 1 : 0);
  f.pool_part = tiered / kBps;
  f.dev_part = dev / kBps;
  // The LP fund takes what rounding leaves, so the three parts add up to the total. The other two
  // round down, so this cannot go below zero.
  f.lp_fund_part = f.total - f.pool_part - f.dev_part;
  return f;
}

MarketResult<NetAfterFee> net_after_fee(const FeeSchedule& schedule, U128 gross, U128 threshold, U128 target) {
  NetAfterFee r;
  r.split = SOLVENBY_TRY(split_fee(schedule, gross, threshold));
  // The first comparison keeps the subtraction from wrapping when the fee exceeds the gross.
  r.reaches = gross >= r.split.total && gross - r.split.total >= target;
  return r;
}

MarketResult<GrossForNet> gross_for_net(const FeeSchedule& schedule, U128 net, U128 threshold) {
  // The largest value is refused because lo + 1 below would wrap.
  if (net == kU128Max) return fail(MarketError::overflow());
  U128 lo = net == 0 ? 1 : net;
  const U128 rates =
      SOLVENBY_TRY(add(SOLVENBY_TRY(add(schedule.pool_rate_bps, schedule.dev_rate_bps)), schedule.lp_fund_rate_bps));
  const U128 keep = SOLVENBY_TRY(sub(kBps, rates));
  // The extra 1 covers the fee's rounding up. For net 1000, threshold 0 and rates of 40 in all, hi
  // is ceil(1001 * 10000 / 9960) = 1006; the search then settles on 1005, whose fee is 5.
  U128 hi = SOLVENBY_TRY(mul_div_ceil(lo + 1, kBps, keep));
  auto top = net_after_fee(schedule, hi, threshold, net);
  // The bound assumes the pool rate for the whole amount, so it is tested before the search relies
  // on it.
  if (!top || !top->reaches) return fail(MarketError::overflow());
  while (lo < hi) {
    const U128 mid = lo + (hi - lo) / 2;
    const FeeSplit f = SOLVENBY_TRY(split_fee(schedule, mid, threshold));
    if (mid < f.total || mid - f.total < net)
      lo = mid + 1;
    else
      hi = mid;
  }
  const NetAfterFee at = SOLVENBY_TRY(net_after_fee(schedule, lo, threshold, net));
  return GrossForNet{lo, at.split};
}

MarketResult<TradeHop> pool_fee(const MarketPool& pool, const FeeSchedule& schedule, MarketAsset input, U128 amount,
                                U128 threshold) {
  SOLVENBY_TRY(check_tradeable(pool));
  const auto side = pool::side_of(pool, input);
  if (!side) return fail(MarketError::with_asset(K::AssetNotInPair, input));
  if (amount == 0) return fail(MarketError::plain(K::ZeroAmount));
  const FeeSplit f = SOLVENBY_TRY(split_fee(schedule, amount, threshold));
  const U128 net_in = SOLVENBY_TRY(sub(amount, f.total));
  const U128 r_in = pool.reserves[static_cast<std::size_t>(*side)];
  const U128 r_out = pool.reserves[static_cast<std::size_t>(1 - *side)];
  // Rounds down: with reserves of 1000 each and 100 net in, 100000 / 1100 pays out 90.
  const U128 out = SOLVENBY_TRY(mul_div(r_out, net_in, SOLVENBY_TRY(add(r_in, net_in))));
  if (out == 0) return fail(MarketError::plain(K::TooSmall));
  return pool::finish_swap(pool, *side, amount, net_in, out, f);
}

MarketResult<TradeHop> trade_fee(const MarketPool& pool, const FeeSchedule& schedule, MarketAsset output, U128 out,
                                 U128 threshold) {
  SOLVENBY_TRY(check_tradeable(pool));
  const auto out_side = pool::side_of(pool, output);
  if (!out_side) return fail(MarketError::with_asset(K::AssetNotInPair, output));
  if (out == 0) return fail(MarketError::plain(K::ZeroAmount));
  const int side = 1 - *out_side;
  const U128 r_in = pool.reserves[static_cast<std::size_t>(side)];
  const U128 r_out = pool.reserves[static_cast<std::size_t>(*out_side)];
  // Keeps r_out - out above zero for the division below; a pool cannot be emptied.
  if (out >= r_out) return fail(MarketError::plain(K::PoolCannotSupply));
  // Rounds up: taking 90 from reserves of 1000 each needs ceil(90000 / 910) = 99 net.
  const U128 need = SOLVENBY_TRY(mul_div_ceil(r_in, out, r_out - out));
  const GrossForNet g = SOLVENBY_TRY(gross_for_net(schedule, need, threshold));
  const U128 net_in = SOLVENBY_TRY(sub(g.gross, g.split.total));
  return pool::finish_swap(pool, side, g.gross, net_in, out, g.split);
}

}  // namespace solvenby::market::fee
