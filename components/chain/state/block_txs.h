// The block-level transaction rules run when a block connects: a coinbase
// first and only first, every later transaction valid against the coins the
// earlier ones left, fees that add up, and a coinbase paying exactly what
// the finder's (vote-scaled) share, the fees and the voters allow. Computes
// what the block issues and what it adds to or takes from the staking
// reserve.
//
// `view` must hold every coin the block may spend; it is changed in place
// (spent coins out, created coins in, the coinbase's last). On an error the
// view may hold part of the block: the caller drops it. Pure apart from the
// view; safe from any thread on distinct views.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "consensus/base/consensus_errors.h"
#include "consensus/base/network_params.h"
#include "consensus/block/block.h"
#include "consensus/crypto/signatures.h"
#include "consensus/rules/tx_validation.h"
#include "consensus/stake/staking_reward.h"

namespace solvenby {

struct BlockTxOutcome {
  std::vector<std::pair<OutPoint, Coin>> spent;  // block order, input order
  std::uint64_t fees = 0;
  std::uint64_t issued = 0;       // paid finder share plus voter payouts
  std::uint64_t reserve_in = 0;   // subsidy left unpaid beyond the payouts
  std::uint64_t reserve_out = 0;  // payouts beyond the unpaid subsidy
  bool operator==(const BlockTxOutcome&) const = default;
};

namespace validate {
// Errors: Empty, MissingCoinbase, Tx{index, txid, source}, RewardOverflow,
// or the coinbase rules' own. `reward` is the block's staking reward (none:
// nothing is paid to voters and the finder's share is not scaled).
Result<BlockTxOutcome, BlockError> block_transactions(const Block& block, std::uint64_t height,
                                                      CoinView& view, const NetworkParams& params,
                                                      const Hash256& genesis_id,
                                                      const std::optional<RewardLimits>& reward);
// The same, the transactions' checks and signatures run through `parallel`
// (empty for the calling thread alone); the verdict does not depend on it.
Result<BlockTxOutcome, BlockError> block_transactions(const Block& block, std::uint64_t height,
                                                      CoinView& view, const NetworkParams& params,
                                                      const Hash256& genesis_id,
                                                      const std::optional<RewardLimits>& reward,
                                                      const signatures::ParallelFor& parallel);
// The same, the input signatures verified under `keys` (one per transaction,
// as block::check_context_free parsed them; empty, or of another length, to
// parse them again).
Result<BlockTxOutcome, BlockError> block_transactions(const Block& block, std::uint64_t height,
                                                      CoinView& view, const NetworkParams& params,
                                                      const Hash256& genesis_id,
                                                      const std::optional<RewardLimits>& reward,
                                                      std::span<const ParsedTxKeys> keys,
                                                      const signatures::ParallelFor& parallel);
}  // namespace validate

}  // namespace solvenby
