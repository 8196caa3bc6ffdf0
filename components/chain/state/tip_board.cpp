// The chain state's publishing of its tip and status.
#include "chain/state/chain_state.h"
#include "chain/accept/pow_lanes.h"

namespace solvenby {

TipSnapshot ChainState::tip_snapshot() {
  TipSnapshot tip;
  if (active_chain.empty()) return tip;
  tip.id = active_chain.back();
  tip.height = active_chain.size() - 1;
  if (const auto it = block_index.find(tip.id); it != block_index.end()) {
    tip.chain_work = it->second.chain_work;
    tip.time = it->second.header.time;
  }
  if (!published_finality || published_finality->tip != tip.id) {
    PublishedFinality f{tip.id, std::nullopt, std::nullopt};
    if (auto state = finality_state_at(tip.id); state && *state)
      f.finalized_epoch = (*state)->finalized.epoch;
    if (auto next = tip_finality_state(); next && *next) {
      f.withdrawal_horizon = (*next)->withdrawal_horizon(*params, tip.height);
    }
    published_finality = f;
  }
  if (published_finality->finalized_epoch)
    tip.final_height = final_height_of(*published_finality->finalized_epoch);
  tip.withdrawal_horizon = published_finality->withdrawal_horizon;
  tip.totals = totals;
  if (const auto window = last_signal_window(active_chain.size(), params->activation_window)) {
    const Hash256& end = active_chain[window->last];
    if (!published_signals || published_signals->first != end) {
      published_signals = std::pair{end, upgrade_signals()};
    }
    tip.upgrade_signals = published_signals->second;
  }
  tip.finality_conflict = finality_conflict;
  return tip;
}

void ChainState::publish_tip() {
  if (active_chain.empty()) return;
  TipSnapshot tip = tip_snapshot();
  if (tip == *tip_board->read()) return;
  tip_board->publish(tip);
}

}  // namespace solvenby
