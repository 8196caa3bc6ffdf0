// The services the swaps reach: the wallet session, the Bitcoin and
// Litecoin wallets (and their payments, whose fee estimate a swap's figures
// rest on), the chat (its relays carry the swap board), the sends
// (the posting fee), the status (the chain tip) and the settings (notices
// and the UTC offset). All are built before the swaps are made; the
// swaps' destructor reaches none of them.
#pragma once

namespace solvenby::app {

class Chat;
class Sends;
class Settings;
class Status;
class TwinPayments;
class TwinWallets;
class WalletSession;

struct SwapsPeers {
  WalletSession& session;
  TwinWallets& twins;
  TwinPayments& coin_payments;
  Chat& chat;
  Sends& sends;
  const Status& status;
  Settings& settings;
};

}  // namespace solvenby::app
