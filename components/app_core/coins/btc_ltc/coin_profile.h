// The twin coins' profile: everything in which the Bitcoin and the
// Litecoin members of the coin wallets differ (texts, files, variables,
// tickers, confirmations). The operations are written once over a profile.
#pragma once

#include <cstdint>
#include <string_view>

#include "contract/message.h"

namespace solvenby::app {

enum class TwinCoin : std::uint8_t { bitcoin = 0, litecoin = 1 };

struct CoinProfile {
  TwinCoin coin;
  std::string_view name;             // "Bitcoin"
  std::string_view ticker;           // "BTC"
  std::string_view settings_file;    // "btc.json"
  std::string_view store_file;       // "btc.db"
  std::string_view switch_variable;  // "SOLVENBY_BTC"
  std::string_view peer_variable;    // "SOLVENBY_BTC_PEER"
  std::string_view rpc_variable;     // "SOLVENBY_BTC_RPC"
  std::string_view mempool_variable; // "SOLVENBY_BTC_MEMPOOL"
  std::string_view could_not_start;  // the activity-log line, "{}" the reason
  std::string_view opened_line;
  // The network names of the status, for the app's main, test and
  // regression-test networks.
  std::string_view network_names[3];
  std::uint32_t confirmations_needed;
  // Minutes per block, as a fraction (10/1, 5/2), rounded up.
  std::uint32_t minutes_num;
  std::uint32_t minutes_den;
};

const CoinProfile& profile_of(TwinCoin coin);

// The refusal of an operation while the coin's wallet waits for the unlock,
// the coin's name a value of it.
contract::Message wallet_opens_said(TwinCoin coin);
// Turning the coin off without its password (`password_given`: with a wrong
// one), and with a swap open that needs it.
contract::Message turning_off_said(TwinCoin coin, bool password_given);
contract::Message swap_open_said(TwinCoin coin);
// The coin's settings file couldn't be written.
contract::Message save_failed_said(TwinCoin coin);

}  // namespace solvenby::app
