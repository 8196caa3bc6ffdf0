/*
 * Connects a block's transactions to the coin view and works out how much the block issues and how
 * the staking reserve changes. The two shorter overloads pass empty keys or an empty runner on to
 * the last one, which does the work. There the coins are connected first, because the coinbase
 * limit needs the total fees, and the reserve is settled once the coinbase has passed.
 */
#include "chain/state/block_txs.h"

#include "common/checked_math.h"
#include "consensus/base/subsidy.h"
#include "consensus/rules/block_validation.h"
#include "consensus/rules/tx_validation.h"

namespace solvenby::validate {

Result<BlockTxOutcome, BlockError> block_transactions(const Block& block, std::uint64_t height,
                                                      CoinView& view, const NetworkParams& params,
                                                      const Hash256& genesis_id,
                                                      const std::optional<RewardLimits>& reward) {
  return block_transactions(block, height, view, params, genesis_id, reward, {});
}

Result<BlockTxOutcome, BlockError> block_transactions(const Block& block, std::uint64_t height,
                                                      CoinView& view, const NetworkParams& params,
                                                      const Hash256& genesis_id,
                                                      const std::optional<RewardLimits>& reward,
                                                      const signatures::ParallelFor& parallel) {
  return block_transactions(block, height, view, params, genesis_id, reward, {}, parallel);
}

Result<BlockTxOutcome, BlockError> block_transactions(const Block& block, std::uint64_t height,
                                                      CoinView& view, const NetworkParams& params,
                                                      const Hash256& genesis_id,
                                                      const std::optional<RewardLimits>& reward,
                                                      std::span<const ParsedTxKeys> keys,
                                                      const signatures::ParallelFor& parallel) {
  // Must come before the next check, since front() on an empty list is undefined.
  if (block.transactions.empty()) return fail(BlockError::empty());
  if (!block.transactions.front().inputs.empty()) return fail(BlockError::missing_coinbase());

  auto coins = SOLVENBY_TRY(
      connect_block_coins(block.transactions, height, view, params, genesis_id, keys, parallel,
                          UndoView::skip));

  // Has to outlive the reference below, which is bound to it when no reward is given.
  const RewardLimits none;
  const RewardLimits& limits = reward ? *reward : none;
  const subsidy::BlockSubsidy split = subsidy::block_subsidy(height, params);
  const std::uint64_t paid = limits.scale(split.miner_share);
  const auto miner_amount = checked::add(paid, coins.fees);
  if (!miner_amount) return fail(BlockError::reward_overflow());
  SOLVENBY_TRY(
      reward::check_coinbase(block.transactions.front(), height, *miner_amount, params, limits));
  const auto payouts = checked::mul(limits.per_voter, limits.payouts.size());
  if (!payouts) return fail(BlockError::reward_overflow());
  // The amounts are unsigned, so a scaled share above the full one must give 0 here instead of
  // wrapping.
  const std::uint64_t unscaled = split.miner_share > paid ? split.miner_share - paid : 0;
  const auto unpaid = checked::add(unscaled, split.staking_share);
  // Fees are left out: they come from coins that already exist, so paying them to the miner issues
  // nothing new.
  const auto issued = checked::add(paid, *payouts);
  if (!unpaid || !issued) return fail(BlockError::reward_overflow());

  BlockTxOutcome out;
  out.spent = std::move(coins.spent);
  out.fees = coins.fees;
  out.issued = *issued;
  // At most one of the two reserve amounts is non-zero. With a miner share of 80 scaled to 60 and
  // a staking share of 20, 40 is unpaid: payouts of 30 put 10 into the reserve, payouts of 50 take
  // 10 out.
  out.reserve_in = *unpaid >= *payouts ? *unpaid - *payouts : 0;
  out.reserve_out = *payouts > *unpaid ? *payouts - *unpaid : 0;
  return out;
}

}  // namespace solvenby::validate
