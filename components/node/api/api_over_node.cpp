/*
 * Wires a NodeChainApi to a node's own mempool and to a relay hook that holds the node by
 * reference.
 */
#include "node/api/api_over_node.h"

namespace solvenby {

NodeChainApi::TxRelay node_tx_relay(Node& node) {
  return [&node](const Hash256&, const Transaction& tx) {
    node.relay(Message(Message::Transaction{tx}), std::nullopt);
  };
}

std::unique_ptr<NodeChainApi> chain_api_over_node(std::shared_ptr<Node> node) {
  // Taken before the move, since the order in which the arguments below are evaluated is
  // unspecified.
  Node& n = *node;
  return std::make_unique<NodeChainApi>(std::move(node), n.mempool(), node_tx_relay(n));
}

}  // namespace solvenby
