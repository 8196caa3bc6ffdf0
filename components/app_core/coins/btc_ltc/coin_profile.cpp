/*
 * Keeps one constant record per coin and words the refusals that name a coin. profile_of turns a
 * TwinCoin into its record, and the message functions look the coin up through it and hand its
 * name to a catalogue key as a value, so one text can serve both coins. Where the coins need
 * different sentences, the function branches on the coin and picks another key.
 */
#include "app_core/coins/btc_ltc/coin_profile.h"

#include "app_core/coins/settings_file.h"

namespace solvenby::app {

namespace {

// The initialisers have to keep the member order of CoinProfile, as C++ requires of designated
// ones. The second network name is signet, in step with the signet explorers listed for Bitcoin's
// test network.
constexpr CoinProfile kBitcoin{
    .coin = TwinCoin::bitcoin,
    .name = "Bitcoin",
    .ticker = "BTC",
    .settings_file = "btc.json",
    .store_file = "btc.db",
    .switch_variable = "SOLVENBY_BTC",
    .peer_variable = "SOLVENBY_BTC_PEER",
    .rpc_variable = "SOLVENBY_BTC_RPC",
    .mempool_variable = "SOLVENBY_BTC_MEMPOOL",
    .could_not_start = "Bitcoin could not start: {}",
    .opened_line = "Bitcoin wallet opened",
    .network_names = {"bitcoin", "signet", "regtest"},
    .confirmations_needed = 3,
    .minutes_num = 10,
    .minutes_den = 1,
};

// At 5/2 minutes a block, the 6 confirmations come to (6 * 5 + 1) / 2 = 15 minutes.
constexpr CoinProfile kLitecoin{
    .coin = TwinCoin::litecoin,
    .name = "Litecoin",
    .ticker = "LTC",
    .settings_file = "ltc.json",
    .store_file = "ltc.db",
    .switch_variable = "SOLVENBY_LTC",
    .peer_variable = "SOLVENBY_LTC_PEER",
    .rpc_variable = "SOLVENBY_LTC_RPC",
    .mempool_variable = "SOLVENBY_LTC_MEMPOOL",
    .could_not_start = "Litecoin could not start: {}",
    .opened_line = "Litecoin wallet opened",
    .network_names = {"litecoin", "testnet", "regtest"},
    .confirmations_needed = 6,
    .minutes_num = 5,
    .minutes_den = 2,
};

}  // namespace

// The reference is to a constant that lives as long as the program, so callers may keep it and the
// views in it. A value other than bitcoin gives the Litecoin profile.
const CoinProfile& profile_of(TwinCoin coin) {
  return coin == TwinCoin::bitcoin ? kBitcoin : kLitecoin;
}

contract::Message turning_off_said(TwinCoin coin, bool password_given) {
  if (password_given) {
    return contract::Message::of("refusals.coinOffWrongPassword",
                                 {profile_of(coin).name});
  }
  return contract::Message::of("refusals.coinOffNeedsPassword",
                               {profile_of(coin).name});
}

contract::Message swap_open_said(TwinCoin coin) {
  // Every swap's Bitcoin side runs in the Bitcoin wallet; only Litecoin swaps
  // need the Litecoin one.
  if (coin == TwinCoin::bitcoin) {
    return contract::Message::of("refusals.coinOffSwapOpen",
                                 {profile_of(coin).name});
  }
  return contract::Message::of("refusals.coinOffOwnSwapOpen",
                               {profile_of(coin).name});
}

contract::Message save_failed_said(TwinCoin coin) {
  // Bitcoin's file holds two settings, Litecoin's one.
  if (coin == TwinCoin::bitcoin) {
    return contract::Message::of("refusals.coinSettingsSaveFailed",
                                 {profile_of(coin).name});
  }
  return settings_file::setting_save_failed_said(profile_of(coin).name);
}

contract::Message wallet_opens_said(TwinCoin coin) {
  return contract::Message::of("coins.line.walletOpensWhenUnlocked", {profile_of(coin).name});
}

}  // namespace solvenby::app
