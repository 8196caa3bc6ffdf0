// The built-in public Monero nodes of each network and the node made from
// one of their rows. A main-network row is reached over https with its
// pins (the built-in roots and at least one pinned key); a row of any other
// network is reached over https without pins, checked against the system
// roots. Plain http is never used for a public node: it would show every
// router on the way which outputs the wallet asks rings for and its
// payments, and let it change a node's answers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "http/http_client.h"
#include "xmr/monero_keys.h"
#include "xmr/node/monero_node.h"

namespace solvenby::xmr::node {

struct PublicNodeEntry {
  std::string label;  // the operator's name: equal labels are one operator
  std::string url;
  std::vector<http::SpkiPin> pins;  // SHA-256 of accepted SubjectPublicKeyInfos
};

// The rows of a network, in list order; empty for a network without any.
std::vector<PublicNodeEntry> public_nodes(MoneroNetwork network);

// For tests: the HTTP client (with its roots) and the pinned nodes' roots
// to use in place of the system's and the built-in ones.
struct EntryReach {
  std::shared_ptr<const http::HttpClient> client;
  std::shared_ptr<const std::string> pinned_roots;
};

// A public node (the row's label, not own) of a row, trailing "/" dropped;
// or why the row can't be used: "a pinned node is reached over HTTPS only",
// "a pinned node needs at least one pin" (main network), "a public node is
// reached over HTTPS only" (other networks). `genesis` is the network's
// block 0, checked when the node's client opens.
Result<std::shared_ptr<MoneroDaemonNode>, std::string> node_from_entry(const PublicNodeEntry& entry,
                                                                       MoneroNetwork network,
                                                                       const xmr_tx::Hash32& genesis,
                                                                       const EntryReach& reach = {});

// The nodes of every row of the network that node_from_entry accepts, in
// list order; rows it refuses are left out.
MoneroNodeSet public_node_set(MoneroNetwork network, const xmr_tx::Hash32& genesis);

}  // namespace solvenby::xmr::node
