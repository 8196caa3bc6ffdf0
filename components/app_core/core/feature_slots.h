// What the services share of the coins and the swap book: a coin's latest
// price as the price feed hands it over, and the open wallet's swap book as
// the swaps service holds it (empty while no wallet is open).
#pragma once

#include <cstdint>
#include <optional>

#include "app_core/swaps/swap_book.h"
#include "common/amount.h"

namespace solvenby {

// A coin's latest US-dollar price as the price feed handed it over:
// micro-dollars per whole coin and the Unix time of the fetch.
struct CoinPrice {
  amount::U128 micro_usd = 0;
  std::uint64_t time = 0;
  bool operator==(const CoinPrice&) const = default;
};

// The open wallet's swap book, and whether the last load found
// "swaps.sealed" unreadable (so the next save first moves it aside).
struct SwapBookSlot {
  swaps::SwapBook book;
  bool set_aside_first = false;
};

}  // namespace solvenby
