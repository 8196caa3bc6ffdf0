// Walks over the stored branches beside the active chain: where a branch
// leaves the active chain and what it holds above that point, its block at
// a height, whether two blocks lie close on one branch, how many network
// groups of nodes back a block, and whether a fork lies too far back.
//
// The operations keep no state; the caller holds the light client's store
// lock for the whole call.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "common/hash256.h"
#include "consensus/base/network_params.h"
#include "light/headers/header_store.h"
#include "light/light_error.h"
#include "light/peer/node_endpoint.h"

namespace solvenby {

// A branch relative to the active chain. tip_height = fork_height +
// hashes.size(); a tip on the active chain has no hashes.
struct HeaderBranch {
  std::vector<Hash256> hashes;  // above the fork point, lowest first
  Hash256 tip{};
  std::uint64_t tip_height = 0;
  std::uint64_t fork_height = 0;  // its highest block on the active chain
  bool operator==(const HeaderBranch&) const = default;
};

namespace branch {

// How far apart two blocks may be to count as near on one branch.
inline constexpr std::uint64_t kNearHeights = 6;

// The branch of `tip`; none when it runs through a header proven wrong.
// A tip not stored, or a parent missing on the way, is damage.
LightResult<std::optional<HeaderBranch>> walk_to_active(HeaderStore& store, const Hash256& tip);

// The branch's block at `height`: the active chain's at or below the fork
// point, none above the tip.
LightResult<std::optional<Hash256>> hash_at(const HeaderBranch& branch, HeaderStore& store,
                                            std::uint64_t height);

// Both stored, on one branch and at most 6 heights apart.
LightResult<bool> same_branch_within(HeaderStore& store, const Hash256& a, const Hash256& b);

// The network group of an address: IPv4 (and IPv4 mapped into IPv6) by its
// /16, other IPv6 by its /32; the port plays no part.
Bytes net_group(const NodeEndpoint& address);

// How many distinct network groups announced a block near `target` on its
// branch.
LightResult<std::uint64_t> backing_groups(
    HeaderStore& store, std::span<const std::pair<NodeEndpoint, Hash256>> announced,
    const Hash256& target);

// Whether `time` lies more than half the reorganisation window before
// `now`; never on the regression-test network.
bool fork_is_old(std::uint64_t time, std::uint64_t now, const NetworkParams& params);

}  // namespace branch
}  // namespace solvenby
