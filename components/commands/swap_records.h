// The swap record the swap commands read that the app core has no type of
// its own for yet: the draft of an offer for the swap board (the agreed
// terms and the swap keys are the app core's own SwapTerms and SwapKeys).
// A plain value, read and written by the generated bindings
// (record_bindings.h) with exactly the contract's keys.
#pragma once

#include <cstdint>
#include <string>

#include "app_core/swaps/swap_asset.h"

namespace solvenby::commands {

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

}  // namespace solvenby::commands
