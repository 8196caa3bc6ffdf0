// Swaps: the swap book (the swap records, the swap keys reserved for swaps
// being set up and the swap runner's memo) and the swap board with the
// own-offer view, each a slot behind its own lock. Both are empty so far:
// there are no swap records and the swap work is skipped.
//
// Thread-safety: any thread may call any operation; each slot's lock is
// taken alone, after the session's wallet lock when that is held, and
// nothing under it. The checked flag is an atomic.
#pragma once

#include <atomic>
#include <memory>

#include "app_core/core/feature_slots.h"
#include "app_core/session/wallet_session.h"
#include "common/mutex.h"

namespace solvenby::app {

class Swaps {
 public:
  Swaps() = default;
  Swaps(const Swaps&) = delete;
  Swaps& operator=(const Swaps&) = delete;

  // Whether the swap book's, and the board's, state is set.
  bool book_filled() const EXCLUDES(book_mu_);
  bool board_filled() const EXCLUDES(board_mu_);
  // swap_tick ran since the last wake, unlock or swap-record reload; false
  // at start. It holds the chat thread back while false.
  bool checked() const { return checked_.load(); }
  void clear_checked() { checked_.store(false); }
  // When the wallet is locked, after it closed: the swap book dropped and
  // checked cleared. Never fails.
  void close() EXCLUDES(book_mu_);

 private:
  mutable Mutex book_mu_ ACQUIRED_AFTER(WalletSession::wallet_mu_);
  std::unique_ptr<SwapBookSlot> book_ GUARDED_BY(book_mu_);
  mutable Mutex board_mu_ ACQUIRED_AFTER(WalletSession::wallet_mu_);
  std::unique_ptr<BoardSlot> board_ GUARDED_BY(board_mu_);
  std::atomic<bool> checked_{false};
};

}  // namespace solvenby::app
