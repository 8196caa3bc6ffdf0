// The full node's side of the sync's chain reads (sync_reads.h).
#include "app_core/sync/sync_reads.h"

#include "node/api/api_over_node.h"
#include "node/net/node.h"

namespace solvenby::app_core_detail {

std::unique_ptr<NodeApi> node_sync_api(const std::shared_ptr<Node>& node) {
  return chain_api_over_node(node);
}

NodeTipCheck node_tip_check(Node& node, const Hash256& id) {
  return node.read_chain([&](const ChainView& c) {
    return NodeTipCheck{c.contains_block(id), c.tip_height()};
  });
}

std::vector<PeerNote> node_peer_notes(Node& node) {
  std::vector<PeerNote> out;
  for (const PeerRow& row : node.peer_list()) out.push_back({row.number, row.inbound, row.client});
  return out;
}

void node_dial(Node& node, const std::vector<SocketAddress>& addresses) {
  for (const SocketAddress& a : addresses) {
    if (node.stopping()) return;
    (void)node.connect(a);  // banned, table full or unreachable: the next one
  }
}

}  // namespace solvenby::app_core_detail
