// Service-node duties and the processing of the delegation state at each
// stake-epoch boundary.
//
// Per block, each of the five voters drawn for the voted block counts a
// duty for the node whose key signs its votes, and a signed duty when its
// vote arrived. At a boundary: nodes drawn often but never signing go
// offline, tombs are cleared, retiring nodes leave into a tomb, nodes
// offline for three epochs lose their delegations, pending terms,
// commissions and delegation moves take effect, and every node must show
// enough self stake to stay qualified (with a grace period of two further
// epochs when the minimum rises).
//
// The `_node` functions work through a DelegationView, the `_light` ones on
// a DelegationState value; both write as they go and the caller drops its
// working copy on failure. Pure otherwise; safe from any thread.
#pragma once

#include <cstdint>
#include <set>
#include <span>

#include "common/result.h"
#include "consensus/base/consensus_errors.h"
#include "consensus/base/network_params.h"
#include "consensus/stake/delegation_state.h"
#include "consensus/stake/stake.h"
#include "consensus/stake/vote.h"

namespace solvenby::stake {

// Counts the duties of the block voted on (drawn with its seed from its
// governing snapshot) given the votes on it.
void count_duties_node(DelegationView& v, const StakeList& snapshot, const Hash256& seed,
                       std::span<const Vote> votes);
void count_duties_light(DelegationState& s, const StakeList& snapshot, const Hash256& seed,
                        std::span<const Vote> votes);

// The boundary processing at height h (the caller calls it at multiples of
// stake_epoch), over all stake entries of the state and the supply minted
// so far. Fails only with Overflow when a key's self stake overflows.
Result<void, RecordError> process_stake_epoch_node(DelegationView& v,
                                                   std::span<const StakeEntry> all, std::uint64_t h,
                                                   std::uint64_t minted, const NetworkParams& p);
Result<void, RecordError> process_stake_epoch_light(DelegationState& s,
                                                    std::span<const StakeEntry> all,
                                                    std::uint64_t h, std::uint64_t minted,
                                                    const NetworkParams& p);

// Drops the current node of every entry delegated to a key in `nodes`; in
// mode 1 also every pending move to such a key.
void deactivate_delegations(DelegationView& v, const std::set<PublicKey>& nodes, int mode);

}  // namespace solvenby::stake
