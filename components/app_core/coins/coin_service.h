// CoinService: what the wallets of the other coins (Bitcoin, Litecoin,
// Monero, Solana, Ethereum) have in common, as Coins holds them: the coin's
// profile, the one rule that says whether it may be used at all, opening
// and closing with the wallet, the receive address it hands out with the
// one rule for handing one out, and its latest price. Each coin's own
// operations stay on its own class.
//
// Thread-safety: as each coin's class says; the two rules take no lock of
// their own (the receiving rule takes the session's wallet lock alone).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app_core/context/coin_slots.h"
#include "app_core/text/rows.h"
#include "common/clock.h"
#include "common/result.h"
#include "contract/message.h"

namespace solvenby::app {

class WalletSession;

class CoinService {
 public:
  // What the two rules and the lists over the coins take from a coin.
  struct Profile {
    FeatureSlot coin;
    std::string_view name;               // "Bitcoin"
    std::string_view ticker;             // "BTC"
    std::string_view switch_variable;    // "SOLVENBY_BTC": exactly "1" turns the coin on
  };

  CoinService(const CoinService&) = delete;
  CoinService& operator=(const CoinService&) = delete;
  virtual ~CoinService() = default;

  virtual const Profile& profile() const = 0;

  // Whether the coin may be used: refused on the main network
  // (main_network_said); on when its
  // switch variable is exactly "1" or its own setting turns it on
  // (switched_on); else its off sentence (coin_off_said).
  virtual MessageOr<void> availability() const;
  // Whether a receive address may be handed out: the open wallet's
  // recovery phrase confirmed (a locked wallet answers its refusal), then
  // the coin available.
  MessageOr<void> receiving_allowed() const;

  // Opens the coin's wallet or state with the unlocked wallet unless the
  // rule refuses or it is open; `created`: the instant the wallet was made
  // in this run, if it was (the coins that need it read it).
  virtual void open(std::optional<Clock::TimePoint> created) = 0;
  virtual void close() = 0;
  virtual bool is_open() const = 0;
  // The address the coin's receive command shows, with its QR symbol.
  virtual MessageOr<ReceiveAddress> receive() = 0;
  // The latest price the price feed handed over, kept whatever the coin's
  // state.
  virtual std::optional<CoinPrice> price() const = 0;
  virtual void set_price(CoinPrice price) = 0;

 protected:
  CoinService(WalletSession& session, bool main_network) : session_(session), main_network_(main_network) {}
  // Whether the coin's own setting (for Bitcoin and Litecoin also an open
  // swap of the coin) turns it on.
  virtual bool switched_on() const = 0;

 private:
  WalletSession& session_;
  const bool main_network_;
};

// The refusal while `coin` is off: Bitcoin and Litecoin are named in full
// and turned on under Coins, the others by their ticker under Advanced.
contract::Message coin_off_said(const CoinService::Profile& coin);
inline constexpr contract::FixedMessage kBackupNotConfirmedSaid{"refusals.confirmPhraseBeforeReceiving"};
// The refusal of the coin on the main network, which it waits on for its
// own review.
contract::Message main_network_said(const CoinService::Profile& coin);

}  // namespace solvenby::app
