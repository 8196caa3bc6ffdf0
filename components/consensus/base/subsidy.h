// Block subsidy, its miner and staking shares, the two fund cuts and the
// scheduled supply.
//
// The subsidy of height h > 0 is initial_subsidy >> (h / halving_interval),
// and 0 from era 64 on and at height 0 (the genesis block creates nothing).
// The miner share is floor(70 %) of it and the staking share the rest, so an
// odd unit goes to staking. Each fund (dev fund, liquidity pool) takes
// floor(0.5 %) of an amount.
//
// All arithmetic is on u64 base units with 128-bit intermediates; nothing
// overflows or divides by zero. A zero halving_interval is not a valid
// parameter; it is treated as 1 (every height its own era) so that the
// functions stay total and agree with each other. Pure functions, callable
// from any thread.
#pragma once

#include <cstdint>

#include "consensus/base/network_params.h"

namespace solvenby::subsidy {

struct BlockSubsidy {
  std::uint64_t miner_share = 0;    // floor(subsidy * 70 / 100)
  std::uint64_t staking_share = 0;  // subsidy - miner_share
  std::uint64_t total() const { return miner_share + staking_share; }
  bool operator==(const BlockSubsidy&) const = default;
};

struct FundCuts {
  std::uint64_t rest = 0;     // amount - dev_cut - lp_cut
  std::uint64_t dev_cut = 0;  // floor(amount * 5 / 1000)
  std::uint64_t lp_cut = 0;   // the same
  bool operator==(const FundCuts&) const = default;
};

// The new money of the block at `height` and its split.
BlockSubsidy block_subsidy(std::uint64_t height, const NetworkParams& p);

// The dev-fund and liquidity-pool cuts of an amount and what remains.
FundCuts fund_cuts(std::uint64_t amount);

// The sum of the subsidies of heights 1 to `height`, computed era by era;
// saturates at 2^64 - 1 (no network comes near).
std::uint64_t supply_at(std::uint64_t height, const NetworkParams& p);

}  // namespace solvenby::subsidy
