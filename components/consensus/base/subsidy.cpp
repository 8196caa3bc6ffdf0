#include "consensus/base/subsidy.h"

#include <algorithm>

#include "common/amount.h"

namespace solvenby::subsidy {

namespace {

constexpr unsigned kEras = 64;

std::uint64_t era_length(const NetworkParams& p) {
  return p.halving_interval ? p.halving_interval : 1;
}

std::uint64_t era_subsidy(std::uint64_t era, const NetworkParams& p) {
  return era < kEras ? p.initial_subsidy >> era : 0;
}

}  // namespace

BlockSubsidy block_subsidy(std::uint64_t height, const NetworkParams& p) {
  if (height == 0) return {};
  const std::uint64_t total = era_subsidy(height / era_length(p), p);
  BlockSubsidy s;
  s.miner_share = amount::mul_div(total, 70, 100).value_or(0);
  s.staking_share = total - s.miner_share;
  return s;
}

FundCuts fund_cuts(std::uint64_t amount) {
  FundCuts c;
  c.dev_cut = amount::mul_div(amount, 5, 1000).value_or(0);
  c.lp_cut = amount::mul_div(amount, 5, 1000).value_or(0);
  const std::uint64_t cuts = c.dev_cut + c.lp_cut;  // at most 1 % of amount
  c.rest = amount >= cuts ? amount - cuts : 0;
  return c;
}

std::uint64_t supply_at(std::uint64_t height, const NetworkParams& p) {
  using U128 = amount::U128;
  const std::uint64_t len = era_length(p);
  U128 total = 0;
  for (unsigned i = 0; i < kEras; ++i) {
    // An era whose first height lies beyond u64 is never reached. (Clamping
    // its start to 2^64 - 1 instead would count that height twice.)
    const U128 first = U128{i} * len;
    if (first > height) break;
    const std::uint64_t start = std::max<std::uint64_t>(static_cast<std::uint64_t>(first), 1);
    if (height < start) break;
    const U128 last = first + len - 1;
    const std::uint64_t end = last < height ? static_cast<std::uint64_t>(last) : height;
    if (end < start) continue;  // era 0 of a one-block era: only the genesis height
    total += U128{end - start + 1} * era_subsidy(i, p);
  }
  return total > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(total);
}

}  // namespace solvenby::subsidy
