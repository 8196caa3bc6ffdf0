// The chain side of syncing with peers: what a peer with a running presync
// is asked for next (PeerSync::next_request, declared in presync.h), how a
// peer's branch weighs against the node's chain, and the finality rules
// under which a lighter short branch is still fetched. The serving queries
// (ids and headers after a locator, stored proofs, summaries and
// transaction pages) are ChainQueries members (chain_queries.h), defined in
// peer_sync.cpp; the block locator is the record's (chain_record.h).
//
// Thread-safety: everything runs under the node's chain lock.
#pragma once

#include <cstdint>

#include "chain/accept/presync.h"
#include "consensus/base/network_params.h"

namespace solvenby {

namespace peer_sync {

// short_fork_depth and short_fork_share_bp, which the fork choice reads
// too, are in presync.h.
inline constexpr std::size_t kMaxLocator = PeerSync::kMaxLocator;
inline constexpr std::size_t kMaxBlockRequest = PeerSync::kMaxBlockRequest;

}  // namespace peer_sync
}  // namespace solvenby
