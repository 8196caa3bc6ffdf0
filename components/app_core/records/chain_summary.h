// What the app core's chain summaries answer (AppCore::chain_summary,
// AppCore::stake_summary), whichever way the own chain is followed.
#pragma once

#include <cstdint>
#include <optional>

#include "app_ports/chain_reads.h"
#include "common/hash256.h"

namespace solvenby {

// The followed chain's tip.
struct ChainTipSummary {
  Hash256 id{};
  std::uint64_t height = 0;
  // The tip header's time, Unix seconds; 0 when the light client holds no
  // header for its tip.
  std::uint64_t time = 0;
  bool operator==(const ChainTipSummary&) const = default;
};

// The chain's status figures at a tip, as a node answers a status request.
struct StakeSummary {
  Hash256 tip{};
  std::uint64_t height = 0;
  std::uint64_t dev_fund = 0;        // base units paid to the development fund
  std::uint64_t liquidity_pool = 0;  // base units paid to the liquidity pool
  std::uint64_t apr_bp = 0;          // yearly staking yield, basis points
  std::uint64_t voting_stake = 0;    // the voting snapshot's total, base units
  bool rewards_live = false;
  // Present together; absent in answers of nodes that do not send them.
  std::optional<std::uint64_t> issued;
  std::optional<std::uint64_t> staked;
  // True when the figures come from this computer's own node; false when
  // they are what the light client's nodes agreed on.
  bool verified = false;
  bool operator==(const StakeSummary&) const = default;

  // The figures as the chain source reads them.
  static StakeSummary of(const ports::StakeFigures& figures);
};

}  // namespace solvenby
