/*
 * Decides whether one evidence record holds against a finality state and, if so, what weight it
 * burns per key. The record must pass the context-free checks and the epoch floor before it is
 * applied to a copy of the state; the burns that come back are then summed per key.
 */
#include "node/pools/evidence_check.h"

#include "common/checked_math.h"
#include "consensus/finality/finality_data.h"

namespace solvenby::evidence {

EpochFloor floor_of(const FfgState& state) {
  if (!state.first_on_epoch) return std::nullopt;
  const std::uint64_t e = *state.first_on_epoch;
  // E = 10 gives 9; 0 stays 0 because the unsigned subtraction would wrap.
  return e == 0 ? 0 : e - 1;
}

EvidenceCheck check_record(const NetworkParams& params, const Hash256& genesis_id,
                           const FfgState& state, std::uint64_t chain_length,
                           const Evidence& record) {
  if (!ffg::check_attestations({}, std::span<const Evidence>(&record, 1), 0, params)) {
    return {EvidenceCheck::Failed{}};
  }
  if (!admissible(floor_of(state), evidence_epoch(record))) return {EvidenceCheck::Failed{}};
  FfgState copy = state;  // shares the collections; copies on change
  auto burns = copy.apply_evidence(params, genesis_id, chain_length, record, FfgLists{}, true);
  if (!burns) return {EvidenceCheck::Failed{}};
  // Outpoints are looked up in `state`, as it stood before the burns were applied to the copy.
  return {EvidenceCheck::Verified{burned_weight_by_key(state, *burns)}};
}

std::map<FinalityKey, std::uint64_t> burned_weight_by_key(const FfgState& state,
                                                          std::span<const BurnRecord> burns) {
  std::map<FinalityKey, std::uint64_t> out;
  for (const BurnRecord& b : burns) {
    const FinalityKey* key = nullptr;
    if (const ffg::Stake* s = state.stakes.find(b.outpoint)) {
      key = &s->key;
    } else if (const ffg::UnbondingEntry* u = state.unbonding.find(b.outpoint)) {
      key = &u->key;
    }
    if (!key) continue;
    std::uint64_t& total = out[*key];
    total = checked::sat_add(total, b.amount);
  }
  return out;
}

}  // namespace solvenby::evidence
