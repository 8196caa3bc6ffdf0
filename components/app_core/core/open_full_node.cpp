// AppCore over the built-in full node. Kept apart from the light
// client's opener: the node's and the light client's headers each name a
// record of their own MempoolEntry and cannot share a translation unit.
#include "app_core/core/app_core.h"
#include "node/api/node_ports.h"
#include "node/net/node.h"

namespace solvenby {

std::shared_ptr<AppCore> AppCore::open_full_node(std::shared_ptr<Node> node,
                                                 std::filesystem::path wallet_folder,
                                                 const KdfParams& kdf, OutsideServices services,
                                                 AppClocks clocks) {
  const NetworkParams* params = &node->params();
  // The node runs already: the ports' start() only answers.
  auto node_ports = std::make_shared<NodePorts>(node, NodePortsOptions{.running = true, .anchors = {}});
  ChainSource chain{node_ports, node_ports->ports()};
  return create(AppCoreParts{AppMode::full_node, std::move(chain), params,
                             std::move(wallet_folder), kdf,
                             std::make_shared<guards::HardwareProbe>(), std::move(services),
                             clocks, nullptr, {}, nullptr, {}, {}, {}, {}});
}

}  // namespace solvenby
