// What the services share of the swap book: the open wallet's swap book as
// the swaps service holds it (SwapBookSlot, swaps/swap_book.h; empty while
// no wallet is open). A coin's latest price (CoinPrice) is in
// context/coin_slots.h.
#pragma once

#include <cstdint>
#include <optional>

#include "app_core/context/coin_slots.h"  // CoinPrice
#include "app_core/swaps/swap_book.h"  // SwapBookSlot
#include "common/amount.h"
