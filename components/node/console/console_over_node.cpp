// The console over a running node's own parts.
#include "node/console/console_node.h"

namespace solvenby {

// The console holds references to the node's parts and its callbacks capture the node by
// reference, so the node must outlive the returned console and every copy of it.
ConsoleNode console_over_node(Node& node) {
  ConsoleNode console(node, node.mempool(), node.pools(), &node.work());
  console.wall = &node.wall();
  console.submit_transaction = [&node](Transaction tx) {
    return node.submit_transaction(std::move(tx));
  };
  console.offline_too_long = [&node] { return node.offline_too_long(); };
  console.clock_lag = [&node] { return node.block_time_lag(); };
  console.conflict_warning = [&node] { return node.conflict_warning(); };
  // The return type is spelled out because the two returns, nullopt and a HelperNodeStatus, would
  // otherwise deduce different types.
  console.helper_status = [&node]() -> std::optional<HelperNodeStatus> {
    const std::optional<ServiceNodeStatus> s = node.helper_node().status();
    if (!s) return std::nullopt;
    HelperNodeStatus out;
    out.node_key = s->node_key;
    out.started_at = s->started_at;
    out.votes_signed = s->votes_signed;
    out.votes_carried = s->votes_carried;
    // The counters change names here: rounds become observed, and rounds_with_peers become
    // connected.
    out.observed = s->rounds;
    out.connected = s->rounds_with_peers;
    return out;
  };
  return console;
}

}  // namespace solvenby
