// Trading fees: the split of a fee into the pool's tiered part and the two
// fund parts, the least gross input for an exact net, and the quotes of one
// swap step for a fixed input or a fixed output.
#pragma once

#include "market/types.h"

namespace solvenby::market::fee {

// The fee on amount, the part up to threshold at the own-liquidity rate.
MarketResult<FeeSplit> split_fee(const FeeSchedule& schedule, U128 amount, U128 threshold);

struct NetAfterFee {
  FeeSplit split{};
  bool reaches = false;  // gross - total >= target
};
MarketResult<NetAfterFee> net_after_fee(const FeeSchedule& schedule, U128 gross, U128 threshold, U128 target);

struct GrossForNet {
  U128 gross = 0;
  FeeSplit split{};
};
// The least gross input whose net after fee reaches net.
MarketResult<GrossForNet> gross_for_net(const FeeSchedule& schedule, U128 net, U128 threshold);

// One step paying amount of input into the pool.
MarketResult<TradeHop> pool_fee(const MarketPool& pool, const FeeSchedule& schedule, MarketAsset input, U128 amount,
                                U128 threshold);
// One step taking exactly out of output from the pool.
MarketResult<TradeHop> trade_fee(const MarketPool& pool, const FeeSchedule& schedule, MarketAsset output, U128 out,
                                 U128 threshold);

}  // namespace solvenby::market::fee
