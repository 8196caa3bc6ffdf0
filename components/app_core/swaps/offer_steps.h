// What the offer commands and the offer tick share: a body that needs the
// swap book loaded, the book's save, the swap side of an offer's
// coin and the coin wallet's height. Internal to the board's files in swaps/.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "app_core/coins/btc_ltc/twin_wallets.h"
#include "app_core/swaps/swap_files.h"
#include "app_core/swaps/swap_start.h"
#include "app_core/swaps/swaps.h"
#include "common/result.h"
#include "contract/message.h"
#include "wire/swap_board.h"

namespace solvenby::offers::detail {

inline app::TwinCoin twin_of(swaps::Asset coin) {
  return coin == swaps::Asset::ltc ? app::TwinCoin::litecoin : app::TwinCoin::bitcoin;
}

inline swaps::Asset asset_of(SwapCoin coin) {
  return coin == SwapCoin::Litecoin ? swaps::Asset::ltc : swaps::Asset::btc;
}

inline SwapCoin board_coin_of(swaps::Asset coin) {
  return coin == swaps::Asset::ltc ? SwapCoin::Litecoin : SwapCoin::Bitcoin;
}

// A body f(Wallet&, SwapBookSlot&) for SwapLocks::open_book that needs a
// loaded book: "The swap records aren't open." while none is, f not run.
// Used within the call it is made for.
template <class F>
auto book_loaded(F&& f) {
  return [&f](Wallet& wallet, SwapBookSlot* slot) -> MessageOr<void> {
    if (slot == nullptr) return fail(contract::Message(swaps::kBookNotOpenSaid));
    return f(wallet, *slot);
  };
}

// Saves the book of `slot`; the save's sentence on failure.
inline MessageOr<void> save_slot(const Wallet& wallet, SwapBookSlot& slot) {
  if (auto saved = swaps::save_swap_book(wallet, slot.book, slot.set_aside_first); !saved)
    return fail(std::move(saved).error());
  slot.set_aside_first = false;
  return {};
}

// The coin wallet's height, or the sentence that its wallet isn't open.
inline MessageOr<std::uint32_t> coin_height(app::TwinWallets& twins, swaps::Asset coin) {
  const std::optional<std::uint32_t> tip = twins.with_swap_coin(
      twin_of(coin), [](app::SwapCoinAccess* cw) -> std::optional<std::uint32_t> {
        if (cw == nullptr) return std::nullopt;
        return cw->tip_height();
      });
  if (!tip)
    return fail(contract::Message::of("coins.line.walletOpensWhenUnlocked", {long_name(coin)}));
  return *tip;
}

}  // namespace solvenby::offers::detail
