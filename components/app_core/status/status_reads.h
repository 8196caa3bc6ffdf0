// The app core's reads of its typed chain source for the status views
// (overview, node information, light-mode decisions, recent-block
// statistics), one set per mode, as in source_reads.h: the full node's in
// node_status_reads.cpp, the light client's in light_status_reads.cpp and
// light_decisions.cpp. Each read takes the source's own locks only while
// it runs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_core/status/status_views.h"
#include "common/hash256.h"
#include "common/result.h"

namespace solvenby {

class Node;
class LightClient;

namespace app_core_detail {

// ---- Full node (node_status_reads.cpp) ----
// The node's warnings the overview shows.
struct NodeWarnings {
  bool finality_conflict = false;  // recorded in the chain state
  bool offline_too_long = false;
  std::optional<std::uint64_t> clock_lag_seconds;
};
NodeWarnings node_warnings(Node& node);
// Up to app::kMaxLaneSamples blocks walked back from `tip` under one hold
// of the chain lock, newest first; an id not indexed or the genesis entry
// ends the walk.
std::vector<app::LaneSample> node_lane_samples(Node& node, const Hash256& tip);
// The node's part of the node information: its peers sorted by id, its
// own key and the transactions in its pool.
struct NodePeers {
  std::vector<app::PeerView> peers;
  std::string own_key;
  std::uint64_t waiting_transactions = 0;
};
NodePeers node_peers(Node& node);

// ---- Light client (light_status_reads.cpp) ----
// As node_lane_samples, one header read at a time: a failed read is the
// light client's sentence; a missing header, or the genesis header, ends
// the walk.
Result<std::vector<app::LaneSample>, std::string> light_lane_samples(LightClient& client,
                                                                     const Hash256& tip);
// The light client's part of the node information.
struct LightPeers {
  std::vector<app::PeerView> peers;  // ids 1, 2, 3 ... in connection order
  std::vector<std::string> banned_nodes;
  std::vector<app::NodeKeyChange> key_changed_nodes;
  std::uint64_t uncertain_blocks = 0;
  bool queue_incomplete = false;
};
Result<LightPeers, std::string> light_peers(LightClient& client);
// The number of configured nodes that showed another key.
std::uint64_t light_key_changes(LightClient& client);

// ---- Light-mode decisions (light_decisions.cpp) ----
// How the light client checked the branch it follows, at Unix time `now`;
// the light client's sentence when a read fails.
Result<app::ChainCheck, std::string> light_branch_status(LightClient& client, std::uint64_t now);
// The pending key mismatch of `node` when its key prints as `key`.
Result<std::pair<std::string, std::array<std::uint8_t, 32>>, std::string> find_key_mismatch(
    LightClient& client, std::string_view node, std::string_view key);
// Pins the key: nothing, or the sentence why not.
Result<void, std::string> accept_node_key(LightClient& client, const std::string& node,
                                          const std::array<std::uint8_t, 32>& key);
// The fork id of the branch waiting for approval when it prints as `fork`.
Result<Hash256, std::string> pending_fork_matches(LightClient& client, std::string_view fork);
void approve_branch(LightClient& client, const Hash256& fork, const Hash256& tip);

}  // namespace app_core_detail
}  // namespace solvenby
