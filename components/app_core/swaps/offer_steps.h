// What the offer commands and the offer tick share: the wallet lock with
// the swap book's inside it, the book's save, the swap side of an offer's
// coin and the coin wallet's height. Internal to the board's files in swaps/.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "app_core/coins/btc_ltc/twin_wallets.h"
#include "app_core/swaps/swap_book_access.h"
#include "app_core/swaps/swap_files.h"
#include "app_core/swaps/swap_start.h"
#include "app_core/swaps/swaps.h"
#include "common/result.h"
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

// Runs f(Wallet&, SwapBookSlot&) with the wallet lock and then the book's
// held: the locked wallet's sentence, or "The swap records aren't open."
// while no book is loaded.
template <class F>
Result<void, std::string> with_wallet_book(app::WalletSession& session, app::Swaps& swaps, F&& f) {
  return session.with_open([&](Wallet& wallet) -> Result<void, std::string> {
    return app::SwapBookAccess::with_book(swaps, [&](SwapBookSlot* slot) -> Result<void, std::string> {
      if (slot == nullptr) return fail(std::string(swaps::kBookNotOpenText));
      return f(wallet, *slot);
    });
  });
}

// Saves the book of `slot`; the save's sentence on failure.
inline Result<void, std::string> save_slot(const Wallet& wallet, SwapBookSlot& slot) {
  SOLVENBY_TRY(swaps::save_swap_book(wallet, slot.book, slot.set_aside_first));
  slot.set_aside_first = false;
  return {};
}

// The coin wallet's height, or the sentence that its wallet isn't open.
inline Result<std::uint32_t, std::string> coin_height(app::TwinWallets& twins, swaps::Asset coin) {
  const std::optional<std::uint32_t> tip = twins.with_swap_coin(
      twin_of(coin), [](app::SwapCoinAccess* cw) -> std::optional<std::uint32_t> {
        if (cw == nullptr) return std::nullopt;
        return cw->tip_height();
      });
  if (!tip) return fail("The " + std::string(long_name(coin)) + " wallet opens when this wallet is unlocked.");
  return *tip;
}

}  // namespace solvenby::offers::detail
