// The chain state's publishing of its tip and status.
#include "chain/pow/pow_lanes.h"
#include "chain/tipmove/tip_mover.h"

namespace solvenby {

// Builds the record from the active chain and refills the publication caches on the way, so it is
// not const. An empty chain gives a default record, and a chain of one block has height 0.
TipSnapshot TipMover::tip_snapshot() {
  TipSnapshot tip;
  if (rec().active_ids().empty()) return tip;
  tip.id = rec().active_ids().back();
  tip.height = rec().active_ids().size() - 1;
  if (const auto it = rec().block_index().find(tip.id); it != rec().block_index().end()) {
    tip.chain_work = it->second.chain_work;
    tip.time = it->second.header.time;
  }
  // Finality fields are reused while the cached tip id matches; any other tip, even at the same
  // height, causes fresh reads.
  std::optional<ChainRecord::PublishedFinality> finality = rec().publication().finality;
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
      finality->withdrawal_horizon = (*next)->withdrawal_horizon(rec().params(), tip.height);
    }
    // A failed read is left out of this record only; the next publish
    // tries it again.
    rec().publication().finality = read ? finality : std::nullopt;
  }
  if (finality->finalized_epoch)
    tip.final_height = fin_.final_height_of(*finality->finalized_epoch);
  tip.withdrawal_horizon = finality->withdrawal_horizon;
  tip.totals = rec().totals();
  if (const auto window =
          last_signal_window(rec().active_ids().size(), rec().params().activation_window)) {
    const Hash256& end = rec().active_ids()[window->last];
    // The signals are cached under the id of the window's last block, not its height. They are
    // recounted when a new window completes or when a reorganisation puts another block at that
    // position.
    auto& signals = rec().publication().signals;
    if (!signals || signals->first != end) signals = std::pair{end, rec().upgrade_signals()};
    tip.upgrade_signals = signals->second;
  }
  tip.finality_conflict = rec().finality_conflict();
  return tip;
}

void TipMover::publish_tip() {
  if (rec().active_ids().empty()) return;
  TipSnapshot tip = tip_snapshot();
  TipBoard& board = *rec().publication().board;
  // An unchanged record is not published again, so a repeated call leaves the board alone.
  if (tip == *board.read()) return;
  board.publish(tip);
}

}  // namespace solvenby
