// TwinCommands: the page's Bitcoin and Litecoin commands over the twin
// coin wallets, each by the command's name: the settings and their switch,
// the status with the coin's kept price, the start-up progress, receiving,
// the history, and the scheduled sends of the spending-safety state.
//
// Thread-safety: any thread may call any operation. Each takes the locks of
// the part it reaches in the core's order (the session's wallet lock, then a
// coin slot) and holds none across a wait.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_core/coins/btc_ltc/coin_settings.h"
#include "app_core/coins/btc_ltc/twin_wallets.h"
#include "app_core/coins/scheduled_rows.h"
#include "app_core/context/app_context.h"
#include "app_core/context/coin_slots.h"
#include "app_core/session/wallet_session.h"
#include "app_core/text/rows.h"
#include "common/result.h"

namespace solvenby::app {

class TwinCommands {
 public:
  // The coin's kept price, as the coins hand it to the status (a test's
  // stand-in coin's while one stands in).
  using PriceOf = std::function<std::optional<CoinPrice>(FeatureSlot coin)>;

  TwinCommands(AppContext& context, WalletSession& session, TwinWallets& twins, PriceOf price)
      : context_(context), session_(session), twins_(twins), price_(std::move(price)) {}
  TwinCommands(const TwinCommands&) = delete;
  TwinCommands& operator=(const TwinCommands&) = delete;

  // The settings files; never fail (a bad file reads as the defaults).
  BtcSettings btc_settings() const;
  LtcSettings ltc_settings() const;
  // Saved, with the coin wallet opened or dropped to match; turning a coin
  // off needs the wallet's password.
  MessageOr<BtcSettings> set_btc_settings(BtcSettings settings, std::optional<std::string_view> password);
  MessageOr<LtcSettings> set_ltc_settings(LtcSettings settings, std::optional<std::string_view> password);

  // Always a whole record, off, locked or running.
  CoinChainStatus btc_status();
  CoinChainStatus ltc_status();
  // None while Bitcoin is not in use, its wallet not open, or past its
  // first catch-up.
  std::optional<BtcGettingReady> btc_getting_ready();

  MessageOr<ReceiveAddress> btc_receive();
  MessageOr<ReceiveAddress> ltc_receive();
  // At most `limit` rows, newest first (none for 0).
  MessageOr<std::vector<CoinHistoryItem>> btc_history(std::uint32_t limit);
  MessageOr<std::vector<CoinHistoryItem>> ltc_history(std::uint32_t limit);

  // The coin's scheduled sends, in the safety state's order, ready once the
  // wall clock and the chain time have both reached their time. Only the
  // wallet must be open: the coin need be neither on nor running.
  MessageOr<std::vector<CoinScheduledSendView>> btc_scheduled();
  MessageOr<std::vector<CoinScheduledSendView>> ltc_scheduled();
  // Removes the scheduled send `id` of either twin from the one list.
  MessageOr<void> cancel_btc_scheduled(std::uint64_t id);

 private:
  MessageOr<std::vector<CoinScheduledSendView>> scheduled(TwinCoin coin);

  AppContext& context_;
  WalletSession& session_;
  TwinWallets& twins_;
  const PriceOf price_;
};

}  // namespace solvenby::app
