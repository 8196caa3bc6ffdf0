// The chain side of syncing with peers: what a peer with a running presync
// is asked for next (PeerSync::next_request, declared in presync.h), how a
// peer's branch weighs against the node's chain, and the finality rules
// under which a lighter short branch is still fetched. The serving queries
// (block locator, ids and headers after a locator, stored proofs, summaries
// and transaction pages) are ChainState members, defined in peer_sync.cpp.
//
// Thread-safety: everything runs under the node's chain lock.
#pragma once

#include <cstdint>

#include "chain/accept/presync.h"
#include "consensus/base/network_params.h"

namespace solvenby {

namespace peer_sync {

// Blocks a short branch may reach above its start, and below the tip, for
// the finality rules of the header pass and the fork choice (the network
// record's reorg_depth: 2,880 / 2,880 / 60).
inline std::uint64_t short_fork_depth(const NetworkParams& p) { return p.reorg_depth; }
// The share of the node's own work above the start (basis points) that a
// short branch must bring (the record's extra_value: 5,000 / 5,000 / 0).
inline std::uint64_t short_fork_share_bp(const NetworkParams& p) { return p.extra_value; }

inline constexpr std::size_t kMaxLocator = PeerSync::kMaxLocator;
inline constexpr std::size_t kMaxBlockRequest = PeerSync::kMaxBlockRequest;

}  // namespace peer_sync
}  // namespace solvenby
