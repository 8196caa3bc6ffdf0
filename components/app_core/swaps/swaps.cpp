#include "app_core/swaps/swaps.h"

namespace solvenby::app {

bool Swaps::book_filled() const {
  MutexLock lock(book_mu_);
  return book_ != nullptr;
}

bool Swaps::board_filled() const {
  MutexLock lock(board_mu_);
  return board_ != nullptr;
}

void Swaps::close() {
  {
    MutexLock lock(book_mu_);
    book_.reset();
  }
  checked_.store(false);
}

}  // namespace solvenby::app
