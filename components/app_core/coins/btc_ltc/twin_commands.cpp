/*
 * Turns the page's Bitcoin and Litecoin commands into calls that name the coin. Settings, status,
 * receiving and history go straight on to the shared twin wallets, with the status also given the
 * coin's price. The scheduled sends take another path: they are read and cancelled through the
 * session's open wallet, whose safety state holds them, and its errors come back as message text.
 */
#include "app_core/coins/btc_ltc/twin_commands.h"

#include <utility>

#include "app_core/text/error_text.h"
#include "wallet_core/spend/safety_operations.h"

namespace solvenby::app {

namespace {
FeatureSlot slot_of(TwinCoin coin) {
  return coin == TwinCoin::bitcoin ? FeatureSlot::bitcoin : FeatureSlot::litecoin;
}
}  // namespace

BtcSettings TwinCommands::btc_settings() const { return twins_.btc_settings(); }
LtcSettings TwinCommands::ltc_settings() const { return twins_.ltc_settings(); }

MessageOr<BtcSettings> TwinCommands::set_btc_settings(BtcSettings settings,
                                                                std::optional<std::string_view> password) {
  return twins_.set_btc_settings(settings, password);
}
MessageOr<LtcSettings> TwinCommands::set_ltc_settings(LtcSettings settings,
                                                                std::optional<std::string_view> password) {
  return twins_.set_ltc_settings(settings, password);
}

CoinChainStatus TwinCommands::btc_status() {
  // The price is fetched as an argument, so the price callback has returned before status starts
  // and runs outside whatever locks it takes.
  return twins_.status(TwinCoin::bitcoin, price_(slot_of(TwinCoin::bitcoin)));
}
CoinChainStatus TwinCommands::ltc_status() {
  return twins_.status(TwinCoin::litecoin, price_(slot_of(TwinCoin::litecoin)));
}
std::optional<BtcGettingReady> TwinCommands::btc_getting_ready() {
  return twins_.btc_getting_ready();
}

MessageOr<ReceiveAddress> TwinCommands::btc_receive() {
  return twins_.receive(TwinCoin::bitcoin);
}
MessageOr<ReceiveAddress> TwinCommands::ltc_receive() {
  return twins_.receive(TwinCoin::litecoin);
}
MessageOr<std::vector<CoinHistoryItem>> TwinCommands::btc_history(std::uint32_t limit) {
  return twins_.history(TwinCoin::bitcoin, limit);
}
MessageOr<std::vector<CoinHistoryItem>> TwinCommands::ltc_history(std::uint32_t limit) {
  return twins_.history(TwinCoin::litecoin, limit);
}

MessageOr<std::vector<CoinScheduledSendView>> TwinCommands::scheduled(TwinCoin coin) {
  // Read once, before the wallet is opened for the call, so the rows of one answer are judged at
  // the same moment.
  const std::uint64_t now = context_.wall_clock().unix_seconds();
  return session_.with_open([&](Wallet& w) -> MessageOr<std::vector<CoinScheduledSendView>> {
    auto snapshot = wallet::safety_snapshot(w);
    if (!snapshot) return fail(wallet_error_text(std::move(snapshot).error()));
    // One list is handed on for either coin; the coin only picks which row builder reads it.
    const auto& list = snapshot->usd.scheduled;
    if (coin == TwinCoin::bitcoin) return btc::scheduled_rows(list, now, snapshot->chain_time);
    return ltc::scheduled_rows(list, now, snapshot->chain_time);
  });
}
MessageOr<std::vector<CoinScheduledSendView>> TwinCommands::btc_scheduled() {
  return scheduled(TwinCoin::bitcoin);
}
MessageOr<std::vector<CoinScheduledSendView>> TwinCommands::ltc_scheduled() {
  return scheduled(TwinCoin::litecoin);
}

MessageOr<void> TwinCommands::cancel_btc_scheduled(std::uint64_t id) {
  return session_.with_open([&](Wallet& w) -> MessageOr<void> {
    // A failed cancel comes back as the wallet core's error text; success carries no value.
    auto done = wallet::cancel_btc_scheduled(w, id);
    if (!done) return fail(wallet_error_text(std::move(done).error()));
    return {};
  });
}

}  // namespace solvenby::app
