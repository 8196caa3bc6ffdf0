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

Result<BlockFinality, BlockError> apply_block(
    const FfgState& parent, const FfgLists& parent_lists, std::span<const BurnRecord> parent_burns,
    const NetworkParams& params, const Hash256& genesis_id, const BlockFinalityInput& block,
    const FfgChainView& chain, const CommitteeProvider& committees, bool check) {
  BlockFinality out{parent, {}, {}};
  FfgState& s = out.state;
  if (block.cancels_parent) {
    out.burns = SOLVENBY_TRY(s.revert_spends(params, block.height, parent_lists, parent_burns));
  }
  if (params.epoch_length != 0 && block.height % params.epoch_length == 0) {
    s.process_epoch(params, block.height / params.epoch_length, chain);
  }
  for (const Attestation& a : block.attestations) {
    SOLVENBY_TRY(ffg_state::check_block_attestation(s, params, genesis_id, block.height, a, chain,
                                                    committees, check));
  }
  out.lists = SOLVENBY_TRY(s.spend_stakes(params, block.height, block.changes));
  for (const Evidence& e : block.evidence) {
    auto burns =
        SOLVENBY_TRY(s.apply_evidence(params, genesis_id, block.height, e, out.lists, check));
    out.burns.insert(out.burns.end(), burns.begin(), burns.end());
  }
  return out;
}

}  // namespace solvenby::ffg
