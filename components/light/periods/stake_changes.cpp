/*
 * Turns served stake transactions into changes in two forms: an ordered list with amounts and
 * finality keys, and the summary form that is compared with the proven changes.
 */
#include "light/periods/stake_changes.h"

#include <algorithm>

namespace solvenby::derive {

std::vector<StakeChange> stake_changes_of(std::span<const Transaction> txs) {
  std::vector<StakeChange> out;
  for (const Transaction& tx : txs) {
    const Hash256 id = tx.txid();
    // One unbonding output is enough, and several still give a single Spend, which lists all the
    // transaction's inputs.
    if (std::any_of(tx.outputs.begin(), tx.outputs.end(),
                    [](const TxOutput& o) { return o.kind.is<OutputKind::Unbonding>(); })) {
      StakeChange c;
      c.kind = StakeChange::Kind::Spend;
      for (const TxInput& in : tx.inputs) c.spent.push_back(in.prevout);
      out.push_back(std::move(c));
    }
    // The index counts every output, not just stakes: for a payment followed by a stake, the
    // created outpoint has index 1.
    for (std::size_t i = 0; i < tx.outputs.size(); ++i) {
      const auto* stake = tx.outputs[i].kind.get<OutputKind::Stake>();
      if (stake == nullptr) continue;
      StakeChange c;
      c.kind = StakeChange::Kind::Create;
      c.created = OutPoint{id, static_cast<std::uint32_t>(i)};
      c.amount = tx.outputs[i].amount;
      c.finality_key = stake->finality_key;
      out.push_back(std::move(c));
    }
  }
  return out;
}

StakeChanges summary_changes(std::span<const Transaction> txs) {
  // The block's own rule, over these transactions alone.
  Block b;
  b.transactions.assign(txs.begin(), txs.end());
  return b.stake_changes();
}

std::optional<std::string> match_changes(std::span<const Transaction> txs,
                                         const StakeChanges& proven, std::uint64_t height) {
  // The comparison uses the summary form, so both sides follow the block's own rule.
  if (summary_changes(txs) == proven) return std::nullopt;
  return "the stake transactions of block " + std::to_string(height) +
         " don't match its stake changes";
}

}  // namespace solvenby::derive
