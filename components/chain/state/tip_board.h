// TipBoard: the chain tip and the chain's status at it as one immutable
// record, published by the chain state each time its active chain changes
// and readable on any thread without the node's chain lock.
//
// The chain state publishes from under the chain lock (at load, at the end
// of every committed tip move, after its in-memory chain follows, and when
// it records or clears a conflicting final branch); the node publishes again
// each time it lets go of the lock after running a caller's function on the
// state. So a reader sees one whole record — never the id of one tip with
// the height or totals of another — and once the call that moved the tip has
// returned, no reader sees an older tip than that one. Between the move and
// its publishing a reader may still see the previous tip: a reader holding
// no lock cannot tell that moment from the one just before the move.
//
// Each publish also bumps the board's generation (changes()), after the
// record is stored, so a reader can wait for the next record instead of
// polling: one that read generation g before reading the record is woken
// by any record published after it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "chain/store/chain_records.h"
#include "common/generation_signal.h"
#include "common/hash256.h"
#include "common/uint256.h"

namespace solvenby {

struct TipSnapshot {
  Hash256 id{};
  std::uint64_t height = 0;
  U512 chain_work;         // zero when the tip is not indexed
  std::uint64_t time = 0;  // the tip header's time

  // ---- The chain's status at this tip ----
  // ChainState::final_height(); none when the tip's finality state can't
  // be read.
  std::optional<std::uint64_t> final_height;
  ChainTotals totals;  // issued and held in the staking reserve
  // ChainState::upgrade_signals(): unknown upgrade bits most blocks of the
  // last complete activation window signal, ascending.
  std::vector<std::uint8_t> upgrade_signals;
  std::optional<FinalityConflict> finality_conflict;
  // The withdrawal horizon (blocks) of the state the next block is judged
  // against, at the tip's height; none when that state can't be read.
  std::optional<std::uint64_t> withdrawal_horizon;

  bool operator==(const TipSnapshot&) const = default;
};

class TipBoard {
 public:
  TipBoard() : current_(std::make_shared<const TipSnapshot>()) {}
  TipBoard(const TipBoard&) = delete;
  TipBoard& operator=(const TipBoard&) = delete;

  // The last published record; all zeros before the first.
  std::shared_ptr<const TipSnapshot> read() const { return current_.load(std::memory_order_acquire); }
  void publish(const TipSnapshot& tip) {
    current_.store(std::make_shared<const TipSnapshot>(tip), std::memory_order_release);
    changes_.bump();
  }
  // Bumped once by every publish, after the record is stored.
  const GenerationSignal& changes() const { return changes_; }

 private:
  std::atomic<std::shared_ptr<const TipSnapshot>> current_;
  GenerationSignal changes_;
};

}  // namespace solvenby
