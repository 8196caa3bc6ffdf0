// The swap folder's reach into the swap book for its steps that are not
// members of Swaps (the coin legs, the start's checks, the offer steps and
// the coin wallets' view of the book), and for the tests' probe
// (app_core/testing/swap_book_probe.h). Nothing outside swaps/ includes
// it: others ask Swaps for what they need.
#pragma once

#include <utility>

#include "app_core/swaps/swaps.h"

namespace solvenby::app {

struct SwapBookAccess {
  // Swaps::with_book: f(SwapBookSlot*) under the book's lock.
  template <class F>
  static auto with_book(Swaps& swaps, F&& f) {
    return swaps.with_book(std::forward<F>(f));
  }
};

}  // namespace solvenby::app
