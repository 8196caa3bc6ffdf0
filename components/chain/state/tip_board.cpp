// The chain state's publishing of its tip.
#include "chain/state/chain_state.h"

namespace solvenby {

void ChainState::publish_tip() {
  if (active_chain.empty()) return;
  TipSnapshot tip;
  tip.id = active_chain.back();
  tip.height = active_chain.size() - 1;
  if (const auto it = block_index.find(tip.id); it != block_index.end()) {
    tip.chain_work = it->second.chain_work;
    tip.time = it->second.header.time;
  }
  tip_board->publish(tip);
}

}  // namespace solvenby
