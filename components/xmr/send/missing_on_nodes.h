// Whether a payment handed to the nodes is gone: enough distinct operators
// report it missing (2 public ones, or the own node alone while it is
// synchronised) and none knows it. Nodes are asked one after another.
#pragma once

#include <cstdint>

#include "xmr/node/monero_node.h"

namespace solvenby::xmr::send {

// `check_height`: a node counts only when its height answers and is at
// least `least_height`. An own node beside others gives false.
bool missing_on_nodes(const MoneroNodeSet& nodes, const xmr_tx::Hash32& tx, bool check_height,
                      std::uint64_t least_height);

}  // namespace solvenby::xmr::send
