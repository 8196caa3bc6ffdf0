// What the services share of the swap book: the open wallet's swap book as
// the swaps service holds it (empty while no wallet is open). A coin's
// latest price (CoinPrice) is in context/coin_slots.h.
#pragma once

#include <cstdint>
#include <optional>

#include "app_core/context/coin_slots.h"  // CoinPrice
#include "app_core/swaps/swap_book.h"
#include "common/amount.h"

namespace solvenby {

// The open wallet's swap book, and whether the last load found
// "swaps.sealed" unreadable (so the next save first moves it aside).
struct SwapBookSlot {
  swaps::SwapBook book;
  bool set_aside_first = false;
};

}  // namespace solvenby
