// The tests' reach into an open Bitcoin or Litecoin coin wallet as its coin
// service holds it: its record to poke (wallet, watches, bookkeeping), and
// the access a swap step would have over it, for driving the swap legs.
#pragma once

#include <utility>

#include "app_core/coins/btc_ltc/swap_coin_access.h"
#include "app_core/coins/btc_ltc/twin_wallets.h"

namespace solvenby::app_core_testing {

struct CoinWalletProbe {
  // Runs f(app::CoinWalletState*) under the coin's slot lock (null while
  // none is open).
  template <class F>
  static auto with(app::TwinWallets& twins, app::TwinCoin coin, F&& f) {
    return twins.with_coin_wallet(coin, [&](app::CoinWallet* cw) -> decltype(auto) {
      return f(static_cast<app::CoinWalletState*>(cw));
    });
  }
  // The swap machinery's access over a coin wallet the caller holds.
  static app::SwapCoinAccess swap_access(app::CoinWalletState& cw) {
    return app::SwapCoinAccess(static_cast<app::CoinWallet&>(cw));
  }
  // The record an access reaches (null for none).
  static const app::CoinWalletState* wallet_of(const app::SwapCoinAccess* access) {
    return access ? static_cast<const app::CoinWalletState*>(&access->cw_) : nullptr;
  }
};

template <class F>
auto with_coin_wallet(app::TwinWallets& twins, app::TwinCoin coin, F&& f) {
  return CoinWalletProbe::with(twins, coin, std::forward<F>(f));
}

}  // namespace solvenby::app_core_testing
