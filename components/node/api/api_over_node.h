// The wallet's chain interface over a running node: its chain, its own
// mempool, and each transaction the wallet submits passed on to the node's
// full-node peers.
#pragma once

#include <memory>

#include "node/api/node_chain_api.h"

namespace solvenby {

// The relay hook that hands an admitted transaction to every full-node peer.
NodeChainApi::TxRelay node_tx_relay(Node& node);

// NodeChainApi over `node` (kept alive by it) with that relay.
std::unique_ptr<NodeChainApi> chain_api_over_node(std::shared_ptr<Node> node);

}  // namespace solvenby
