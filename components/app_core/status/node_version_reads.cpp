// The full node's side of the network version warning (source_reads.h).
#include "app_core/status/source_reads.h"
#include "chain/state/chain_state.h"
#include "node/net/node.h"

namespace solvenby::app_core_detail {

std::vector<std::uint8_t> node_upgrade_signals(Node& node) {
  return node.with_chain([](ChainState& c) { return c.upgrade_signals(); });
}

}  // namespace solvenby::app_core_detail
