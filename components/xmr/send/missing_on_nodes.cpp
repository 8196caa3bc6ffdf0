/*
 * Counts the operators that report a transaction missing and leans towards false: an unusable node
 * set, one node that knows the transaction or too few countable answers each give false.
 */
#include "xmr/send/missing_on_nodes.h"

#include <algorithm>
#include <string>
#include <vector>

namespace solvenby::xmr::send {

bool missing_on_nodes(const MoneroNodeSet& nodes, const xmr_tx::Hash32& tx, bool check_height,
                      std::uint64_t least_height) {
  auto mode = own_node_alone(nodes);
  if (!mode) return false;
  const std::size_t needed = *mode ? 1 : 2;
  std::vector<std::string> asked;
  std::size_t count = 0;
  for (const auto& n : nodes) {
    const std::string label = n->label();
    if (std::find(asked.begin(), asked.end(), label) != asked.end()) continue;
    asked.push_back(label);  // every node asked claims its label
    auto known = n->get_transactions(tx);
    if (!known) continue;
    // This comes before the height and sync checks, so even a node that lags behind can show that
    // the transaction exists.
    if (*known) return false;
    if (check_height) {
      auto h = n->height();
      if (!h || *h < least_height) continue;
    }
    if (n->is_own()) {
      auto synced = n->get_info();
      if (!synced || !*synced) continue;
    }
    ++count;
  }
  return count >= needed;
}

}  // namespace solvenby::xmr::send
