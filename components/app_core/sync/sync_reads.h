// The own-chain sync's and the loops' calls of the typed chain source, one
// set per mode, for the same reason as source_reads.h: the node's and the
// light client's headers cannot share a translation unit. The full node's
// live in node_sync_reads.cpp, the light client's in light_sync_reads.cpp.
// Each takes the source's own locks only while it runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/hash256.h"
#include "common/socket_address.h"
#include "node_api/node_api.h"

namespace solvenby {

class Node;
class LightClient;

namespace app_core_detail {

// ---- Full node (node_sync_reads.cpp) ----
// The wallet's chain interface over the node (a new shared reference to
// it), relaying what the wallet submits to the node's peers.
std::unique_ptr<NodeApi> node_sync_api(const std::shared_ptr<Node>& node);
// Under one hold of the chain lock: whether the node's block index holds
// `id`, and the active tip's height.
struct NodeTipCheck {
  bool knows = false;
  std::uint64_t height = 0;
};
NodeTipCheck node_tip_check(Node& node, const Hash256& id);
// The node's peers as the activity notes read them, in the table's order.
struct PeerNote {
  std::uint64_t id = 0;
  bool inbound = false;
  bool client = false;
};
std::vector<PeerNote> node_peer_notes(Node& node);
// Dials each address in order, ignoring every failure.
void node_dial(Node& node, const std::vector<SocketAddress>& addresses);

// ---- Light client (light_sync_reads.cpp) ----
std::unique_ptr<NodeApi> light_sync_api(const std::shared_ptr<LightClient>& client);
std::uint64_t light_connections(LightClient& client);
// Refreshes the nodes' agreed status (the answer is not used).
void light_refresh_status(LightClient& client);
// Replaces the client's nodes with these (text, address) pairs.
void light_use_nodes(LightClient& client,
                     const std::vector<std::pair<std::string, SocketAddress>>& nodes);

}  // namespace app_core_detail
}  // namespace solvenby
