#include "xmr/node/public_nodes.h"

#include "monero_daemon_rpc/transport/node_transport.h"

namespace solvenby::xmr::node {

std::vector<PublicNodeEntry> public_nodes(MoneroNetwork network) {
  // No operator's node has been chosen for any network yet: a row names a
  // real operator's https address (and, on the main network, exactly one
  // pin of its key), so the lists stay empty until such rows are agreed
  // on. Until then the node set of public mode is empty and the wallet
  // asks the user for an own node.
  switch (network) {
    case MoneroNetwork::Mainnet: return {};
    case MoneroNetwork::Stagenet: return {};
    case MoneroNetwork::Testnet: return {};
  }
  return {};
}

Result<std::shared_ptr<MoneroDaemonNode>, std::string> node_from_entry(const PublicNodeEntry& entry,
                                                                       MoneroNetwork network,
                                                                       const xmr_tx::Hash32& genesis,
                                                                       const EntryReach& reach) {
  std::string url = entry.url;
  while (url.ends_with('/')) url.pop_back();
  const bool https = url.starts_with("https://");
  if (network == MoneroNetwork::Mainnet) {
    if (!https) return std::unexpected(std::string("a pinned node is reached over HTTPS only"));
    if (entry.pins.empty()) return std::unexpected(std::string("a pinned node needs at least one pin"));
    auto t = transport::make_pinned(url, entry.pins, reach.pinned_roots, reach.client);
    if (!t) return std::unexpected(t.error());
    return std::make_shared<MoneroDaemonNode>(entry.label, false, std::move(*t), genesis);
  }
  if (!https) return std::unexpected(std::string("a public node is reached over HTTPS only"));
  return std::make_shared<MoneroDaemonNode>(entry.label, false, transport::make(url, reach.client), genesis);
}

MoneroNodeSet public_node_set(MoneroNetwork network, const xmr_tx::Hash32& genesis) {
  MoneroNodeSet out;
  for (const PublicNodeEntry& e : public_nodes(network)) {
    if (auto n = node_from_entry(e, network, genesis)) out.push_back(std::move(*n));
  }
  return out;
}

}  // namespace solvenby::xmr::node
