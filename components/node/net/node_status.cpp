// Node: the long-offline warning.
#include <algorithm>

#include "node/net/node.h"

namespace solvenby {

bool Node::offline_too_long() {
  if (checkpoint_warned_.load()) return true;
  const bool behind = with_chain([&](ChainState& c) {
    const auto final_height = c.final_height();
    if (!final_height || *final_height == 0) return false;
    const auto state = c.tip_finality_state();
    if (!state || !*state) return false;
    const std::uint64_t horizon = (*state)->withdrawal_horizon(*params_, c.tip_height());
    const std::uint64_t best = std::max(c.tip_height(), best_peer_height());
    const std::uint64_t lag = best > *final_height ? best - *final_height : 0;
    return lag > horizon;
  });
  if (behind) checkpoint_warned_.store(true);
  return behind;
}

}  // namespace solvenby
