// Node: the long-offline warning.
#include <algorithm>

#include "node/net/node.h"

namespace solvenby {

bool Node::offline_too_long() {
  if (checkpoint_warned_.load()) return true;
  // The board itself is set once, when the chain state is made, so reading
  // the pointer needs no lock.
  const std::shared_ptr<const TipSnapshot> tip = chain_.tip_board()->read();
  if (!tip->final_height || *tip->final_height == 0 || !tip->withdrawal_horizon) return false;
  const std::uint64_t best = std::max(tip->height, best_peer_height());
  const std::uint64_t lag = best > *tip->final_height ? best - *tip->final_height : 0;
  const bool behind = lag > *tip->withdrawal_horizon;
  if (behind) checkpoint_warned_.store(true);
  return behind;
}

}  // namespace solvenby
