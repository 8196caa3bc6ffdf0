// The swap records the swap commands read and answer that the app core
// has no type of its own for: the agreed terms a swap starts from, the
// draft of an offer for the swap board, and the swap number handed out for
// new terms with its key and hash. Plain values, read and written by the
// generated bindings (record_bindings.h) with exactly the contract's keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app_core/swaps/swap_asset.h"

namespace solvenby::commands {

// The terms both sides agreed on. The amounts are decimal coin amounts as
// the user typed them, `their_key` the other side's swap key (66 hex
// digits) and `hash` the swap's hash (64 hex digits; a maker may leave it
// out); `get` defaults to the pair's other side. Every check of the values
// is the app core's.
struct SwapTerms {
  std::uint32_t counter = 0;
  bool maker = false;
  swaps::Asset give = swaps::Asset::slvb;
  std::string give_amount;
  std::string get_amount;
  std::string their_key;
  std::optional<std::string> hash;
  std::uint32_t our_timeout = 0;
  std::uint32_t their_timeout = 0;
  std::optional<swaps::Asset> get;
  bool operator==(const SwapTerms&) const = default;
};

// An offer the user would put on the board: SLVB sold for `coin` ("BTC" or
// "LTC", as given) or bought with it, both amounts as typed, up for `hours`.
struct OfferDraft {
  bool sell_slvb = false;
  std::string coin;
  std::string slvb_amount;
  std::string coin_amount;
  std::uint32_t hours = 0;
  bool operator==(const OfferDraft&) const = default;
};

// A swap number for new terms, with this wallet's swap public key for it
// (66 lower-case hex digits) and the hash of its secret (64).
struct SwapKeys {
  std::uint32_t counter = 0;
  std::string public_key;
  std::string hash;
  bool operator==(const SwapKeys&) const = default;
};

}  // namespace solvenby::commands
