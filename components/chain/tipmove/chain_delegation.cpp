// Read-outs of the delegation registry for the node's readers and the
// mempool, each over a private working state that is never written.
#include <algorithm>

#include "chain/tipmove/tip_mover.h"
#include "consensus/stake/delegation_records.h"

namespace solvenby {

// Copies the whole registry out of a throwaway view, or tests one transaction's records against
// the tip's coins for the next height. Both keep their changes in a local set and check finish()
// before answering, so a store error is returned in place of a result.
Result<DelegationState, ChainError> TipMover::load_delegation_state() const {
  DelegationChanges changes;
  ChainDelegationView view(rec().store(), changes);
  DelegationState out;
  for (auto& [k, r] : view.nodes()) out.put_node(k, std::move(r));
  for (auto& [o, r] : view.entries()) out.upsert(o, std::move(r));
  for (auto& [k, n] : view.tombs()) out.put_tomb(k, n);
  out.set_totals(view.totals());
  if (auto u = view.finish(); !u) return fail(ChainError::store(std::move(u).error()));
  return out;
}

Result<bool, ChainError> TipMover::delegation_state_with(const Transaction& tx) const {
  if (!tx.carries_records()) return true;
  auto records = delegation::records_of_tx(tx);
  if (!records || tx.inputs.empty()) return false;
  std::optional<ChainError> coin_error;
  // The lookup can only answer coin or no coin, so the first read error is set aside in
  // coin_error.
  const delegation::CoinLookup coins = [&](const OutPoint& op) -> std::optional<Coin> {
    auto c = rec().read_coin(op);
    if (!c) {
      if (!coin_error) coin_error = c.error();
      return std::nullopt;
    }
    return *c;
  };
  DelegationChanges changes;
  ChainDelegationView view(rec().store(), changes);
  const bool held = delegation::check_records_node(view, *records, tx.inputs.front().prevout, coins,
                                                   rec().params(), rec().tip_height() + 1)
                        .has_value();
  if (auto u = view.finish(); !u) return fail(ChainError::store(std::move(u).error()));
  // Checked before held is returned: otherwise a failed read would pass for a missing coin and the
  // transaction for a refused one.
  if (coin_error) return fail(*coin_error);
  return held;
}

}  // namespace solvenby
