/*
 * Answers whether a coin may be used and whether its receive address may be handed out, each as
 * success or the message to show. The receive rule asks the open wallet first and ends in
 * availability, which looks at the network before either way of turning the coin on. As
 * availability is virtual, a coin that overrides it changes its receive rule too.
 */
#include "app_core/coins/coin_service.h"

#include "app_core/coins/btc_ltc/mempool_sources.h"
#include "app_core/session/wallet_session.h"

namespace solvenby::app {

contract::Message coin_off_said(const CoinService::Profile& coin) {
  if (coin.coin == FeatureSlot::bitcoin || coin.coin == FeatureSlot::litecoin)
    return contract::Message::of("refusals.coinOff",
                                 {coin.name});
  return contract::Message::of("refusals.coinOff",
                               {coin.ticker});
}

contract::Message main_network_said(const CoinService::Profile& coin) {
  if (coin.coin == FeatureSlot::ethereum)
    return contract::Message(contract::FixedMessage{
        "refusals.ethMainNetwork"});
  const bool twin = coin.coin == FeatureSlot::bitcoin || coin.coin == FeatureSlot::litecoin;
  return contract::Message::of(
      "refusals.coinMainNetwork",
      {twin ? coin.name : coin.ticker});
}

MessageOr<void> CoinService::availability() const {
  const Profile& p = profile();
  // Comes first, so neither the switch variable nor the coin's setting can turn it on here.
  if (main_network_) return fail(main_network_said(p));
  const auto env = process_env(std::string(p.switch_variable).c_str());
  // Any other value falls through to the setting: "0" does not turn off a coin its setting has on.
  if (env && *env == "1") return {};
  if (switched_on()) return {};
  return fail(coin_off_said(p));
}

MessageOr<void> CoinService::receiving_allowed() const {
  auto confirmed = session_.with_open([](Wallet& w) -> MessageOr<bool> {
    auto c = w.meta().backup_confirmed();
    if (!c) return fail(contract::Message(c.error().message()));
    return *c;
  });
  // A wallet that can't be asked or read gives its own error, kept apart from a phrase that was
  // read as unconfirmed.
  if (!confirmed) return fail(contract::Message(std::move(confirmed).error()));
  if (!*confirmed) return fail(contract::Message(kBackupNotConfirmedSaid));
  return availability();
}

}  // namespace solvenby::app
