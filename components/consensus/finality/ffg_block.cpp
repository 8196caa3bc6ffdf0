/*
 * Turns a block's transactions into stake changes and carries the finality state across one block.
 * apply_block copies the parent's state, runs epoch_step and then block_step on the copy, and
 * passes one burn list through both, so burns caused by cancelling the parent come before those of
 * the block's own evidence. The two halves, when called directly, change the caller's state in
 * place.
 */
#include "consensus/finality/ffg_block.h"

namespace solvenby::ffg {

std::vector<FfgChange> changes_of_block(std::span<const Transaction> transactions,
                                        bool with_spends) {
  std::vector<FfgChange> out;
  for (const Transaction& tx : transactions) {
    if (tx.is_coinbase()) continue;
    const Hash256 txid = tx.txid();
    if (with_spends) {
      for (const TxInput& in : tx.inputs) out.push_back({FfgChange::Spend{in.prevout}});
    }
    FfgChange::Unstake unstake{txid, {}, {}};
    for (std::uint32_t i = 0; i < tx.outputs.size(); ++i) {
      if (tx.outputs[i].kind.is<OutputKind::Unbonding>()) {
        unstake.outputs.emplace_back(OutPoint{txid, i}, tx.outputs[i].amount);
      }
    }
    if (!unstake.outputs.empty()) {
      // Every input is recorded, stake or not: an input carries just its outpoint here, so which
      // ones spend stakes has to be found out against the state.
      for (const TxInput& in : tx.inputs) unstake.inputs.push_back(in.prevout);
      out.push_back({std::move(unstake)});
    }
    for (std::uint32_t i = 0; i < tx.outputs.size(); ++i) {
      if (const auto* stake = tx.outputs[i].kind.get<OutputKind::Stake>()) {
        out.push_back(
            {FfgChange::Deposit{OutPoint{txid, i}, tx.outputs[i].amount, stake->finality_key}});
      }
    }
  }
  return out;
}

Result<std::vector<BurnRecord>, BlockError> epoch_step(FfgState& state,
                                                       const FfgLists& parent_lists,
                                                       std::span<const BurnRecord> parent_burns,
                                                       const NetworkParams& params,
                                                       std::uint64_t height, bool cancels_parent,
                                                       const FfgChainView& chain) {
  std::vector<BurnRecord> burns;
  // The revert comes before the transition so that the epoch's weights and queues are taken from
  // stakes without the parent's cancelled changes.
  if (cancels_parent) {
    burns = SOLVENBY_TRY(state.revert_spends(params, height, parent_lists, parent_burns));
  }
  // With an epoch_length of 32, height 64 runs the transition into epoch 2 and height 65 runs
  // none. The test for zero keeps the remainder from dividing by zero.
  if (params.epoch_length != 0 && height % params.epoch_length == 0) {
    state.process_epoch(params, height / params.epoch_length, chain);
  }
  return burns;
}

// Attestations are checked before the block's own stake changes are applied, so they are judged on
// the state the block started with. Evidence comes last because it needs `lists` to tell stakes
// created in this block from older ones. An error part way leaves earlier marks and changes in
// `state`, so the caller must discard it.
Result<FfgLists, BlockError> block_step(FfgState& state, const NetworkParams& params,
                                        const Hash256& genesis_id,
                                        const BlockFinalityInput& block, const FfgChainView& chain,
                                        const CommitteeProvider& committees, bool check,
                                        std::vector<BurnRecord>& burns) {
  for (const Attestation& a : block.attestations) {
    SOLVENBY_TRY(ffg_state::check_block_attestation(state, params, genesis_id, block.height, a,
                                                    chain, committees, check));
  }
  FfgLists lists = SOLVENBY_TRY(state.spend_stakes(params, block.height, block.changes));
  for (const Evidence& e : block.evidence) {
    auto slashed =
        SOLVENBY_TRY(state.apply_evidence(params, genesis_id, block.height, e, lists, check));
    burns.insert(burns.end(), slashed.begin(), slashed.end());
  }
  return lists;
}

Result<BlockFinality, BlockError> apply_block(
    const FfgState& parent, const FfgLists& parent_lists, std::span<const BurnRecord> parent_burns,
    const NetworkParams& params, const Hash256& genesis_id, const BlockFinalityInput& block,
    const FfgChainView& chain, const CommitteeProvider& committees, bool check) {
  BlockFinality out{parent, {}, {}};
  out.burns = SOLVENBY_TRY(epoch_step(out.state, parent_lists, parent_burns, params, block.height,
                                      block.cancels_parent, chain));
  out.lists = SOLVENBY_TRY(
      block_step(out.state, params, genesis_id, block, chain, committees, check, out.burns));
  return out;
}

}  // namespace solvenby::ffg
