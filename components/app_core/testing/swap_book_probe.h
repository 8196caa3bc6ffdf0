// The tests' reach into the swap book: f(SwapBookSlot*) under the book's
// lock (null while none is loaded), as the swaps' own steps take it.
#pragma once

#include <utility>

#include "app_core/swaps/swap_book_access.h"

namespace solvenby::app_core_testing {

template <class F>
auto with_book(app::Swaps& swaps, F&& f) {
  return app::SwapBookAccess::with_book(swaps, std::forward<F>(f));
}

}  // namespace solvenby::app_core_testing
