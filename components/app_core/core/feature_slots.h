// The slots AppCore keeps for features not built yet. Each is a small
// type held as an empty pointer: while it is empty the feature answers as
// off or absent (no coin wallet, no price), and the work that would use
// it is skipped. The feature that fills a slot
// replaces its empty type with its own state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

// The Bitcoin wallet, its chain client's factory and its last price. So
// far only the price and the address the wallet hands out for receiving
// (empty: none to be had) are kept.
struct BitcoinSlot {
  std::optional<CoinPrice> price;
  std::string receive_address;
};
// The Litecoin wallet, its chain client's factory and its last price.
struct LitecoinSlot {
  std::optional<CoinPrice> price;
  std::string receive_address;
};
// The Monero state, its scanner, its daemon client's factory and price.
struct MoneroSlot {
  std::optional<CoinPrice> price;
};
// The Solana state, its client's factory and its last price.
struct SolanaSlot {
  std::optional<CoinPrice> price;
};
// The Ethereum state, its client's factory and its last price.
struct EthereumSlot {
  std::optional<CoinPrice> price;
};
// The open wallet's swap book, and whether the last load found
// "swaps.sealed" unreadable (so the next save first moves it aside).
struct SwapBookSlot {
  swaps::SwapBook book;
  bool set_aside_first = false;
};

}  // namespace solvenby
