// The chain state's publishing of its tip and status.
#include "chain/pow/pow_lanes.h"
#include "chain/tipmove/tip_mover.h"

namespace solvenby {

TipSnapshot TipMover::tip_snapshot() {
  TipSnapshot tip;
  if (rec().active_chain_.empty()) return tip;
  tip.id = rec().active_chain_.back();
  tip.height = rec().active_chain_.size() - 1;
  if (const auto it = rec().block_index_.find(tip.id); it != rec().block_index_.end()) {
    tip.chain_work = it->second.chain_work;
    tip.time = it->second.header.time;
  }
  std::optional<ChainRecord::PublishedFinality> finality = rec().published_finality_;
  if (!finality || finality->tip != tip.id) {
    finality = ChainRecord::PublishedFinality{tip.id, std::nullopt, std::nullopt};
    bool read = true;
    if (auto state = fin_.finality_state_at(tip.id); !state) {
      read = false;
    } else if (*state) {
      finality->finalized_epoch = (*state)->finalized.epoch;
    }
    if (auto next = fin_.tip_finality_state(); !next) {
      read = false;
    } else if (*next) {
      finality->withdrawal_horizon = (*next)->withdrawal_horizon(*rec().params_, tip.height);
    }
    // A failed read is left out of this record only; the next publish
    // tries it again.
    rec().published_finality_ = read ? finality : std::nullopt;
  }
  if (finality->finalized_epoch)
    tip.final_height = fin_.final_height_of(*finality->finalized_epoch);
  tip.withdrawal_horizon = finality->withdrawal_horizon;
  tip.totals = rec().totals_;
  if (const auto window =
          last_signal_window(rec().active_chain_.size(), rec().params_->activation_window)) {
    const Hash256& end = rec().active_chain_[window->last];
    if (!rec().published_signals_ || rec().published_signals_->first != end) {
      rec().published_signals_ = std::pair{end, rec().upgrade_signals()};
    }
    tip.upgrade_signals = rec().published_signals_->second;
  }
  tip.finality_conflict = rec().finality_conflict_;
  return tip;
}

void TipMover::publish_tip() {
  if (rec().active_chain_.empty()) return;
  TipSnapshot tip = tip_snapshot();
  if (tip == *rec().tip_board_->read()) return;
  rec().tip_board_->publish(tip);
}

}  // namespace solvenby
