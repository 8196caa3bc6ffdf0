// The chain state's publishing of its tip and status.
#include "chain/pow/pow_lanes.h"
#include "chain/state/chain_state.h"

namespace solvenby {

// Finality values and upgrade signals are kept between calls and reused, while the other fields
// are filled in afresh each time. An empty chain gives the default record.
TipSnapshot ChainState::tip_snapshot() {
  TipSnapshot tip;
  if (active_chain_.empty()) return tip;
  tip.id = active_chain_.back();
  // Heights count from 0: with 5 active blocks the tip is at height 4.
  tip.height = active_chain_.size() - 1;
  if (const auto it = block_index_.find(tip.id); it != block_index_.end()) {
    tip.chain_work = it->second.chain_work;
    tip.time = it->second.header.time;
  }
  std::optional<PublishedFinality> finality = published_finality_;
  // Keyed by tip id, not height, so a different block at the same height is looked up anew.
  if (!finality || finality->tip != tip.id) {
    finality = PublishedFinality{tip.id, std::nullopt, std::nullopt};
    bool read = true;
    if (auto state = finality_state_at(tip.id); !state) {
      read = false;
    } else if (*state) {
      finality->finalized_epoch = (*state)->finalized.epoch;
    }
    if (auto next = tip_finality_state(); !next) {
      read = false;
    } else if (*next) {
      finality->withdrawal_horizon = (*next)->withdrawal_horizon(*params_, tip.height);
    }
    // A failed read is left out of this record only; the next publish
    // tries it again.
    published_finality_ = read ? finality : std::nullopt;
  }
  if (finality->finalized_epoch) tip.final_height = final_height_of(*finality->finalized_epoch);
  tip.withdrawal_horizon = finality->withdrawal_horizon;
  tip.totals = totals_;
  // The signals are kept under the id of the window's last block, so they are worked out again
  // only when a new window completes or a reorganisation replaces that block.
  if (const auto window = last_signal_window(active_chain_.size(), params_->activation_window)) {
    const Hash256& end = active_chain_[window->last];
    if (!published_signals_ || published_signals_->first != end) {
      published_signals_ = std::pair{end, upgrade_signals()};
    }
    tip.upgrade_signals = published_signals_->second;
  }
  tip.finality_conflict = finality_conflict_;
  return tip;
}

void ChainState::publish_tip() {
  if (active_chain_.empty()) return;
  TipSnapshot tip = tip_snapshot();
  // An equal record is not published, so changes() is not bumped and waiting readers stay asleep.
  if (tip == *tip_board_->read()) return;
  tip_board_->publish(tip);
}

}  // namespace solvenby
