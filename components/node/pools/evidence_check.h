// Checking one evidence record against the tip's finality state, for the
// evidence pool's intake: the context-free consensus checks, then applying
// the record (signatures verified) to a copy of the state, and the stake
// weight it burns per key. Pure functions of their inputs; the state passed
// in is never changed, so they run with no lock held on a state read under
// the chain lock.
#pragma once

#include <cstdint>
#include <map>
#include <span>

#include "consensus/finality/ffg_state.h"
#include "node/pools/evidence_pool.h"

namespace solvenby::evidence {

// The evidence floor a finality state sets: its switch-on epoch E less one
// (0 for E = 0), absent while finality has never switched on.
EpochFloor floor_of(const FfgState& state);

// Verified with the weights the record burns, or Failed: when the
// context-free checks refuse it, when the state sets no floor or the record
// is below it, or when applying it (signatures verified) fails.
// `chain_length` is the height of the next block.
EvidenceCheck check_record(const NetworkParams& params, const Hash256& genesis_id,
                           const FfgState& state, std::uint64_t chain_length,
                           const Evidence& record);

// The burned amounts summed per finality key (saturating), each burn's key
// found by its outpoint among the state's stakes or unbonding entries; a
// burn naming neither is skipped.
std::map<FinalityKey, std::uint64_t> burned_weight_by_key(const FfgState& state,
                                                          std::span<const BurnRecord> burns);

}  // namespace solvenby::evidence
