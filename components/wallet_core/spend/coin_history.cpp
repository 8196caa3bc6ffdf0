/*
 * Copies the wallet's transactions afresh on each call, one summary per entry and in the wallet's
 * order, for the count of what was sent today to read.
 */
#include "wallet_core/spend/coin_history.h"

namespace solvenby {

std::string_view BtcWalletHistory::coin() const {
  return wallet_.keys().coin == btc::BtcCoin::Bitcoin ? "BTC" : "LTC";
}

Result<std::vector<CoinTxSummary>, WalletError> BtcWalletHistory::transactions() const {
  std::vector<CoinTxSummary> out;
  for (const btc::BtcTxSummary& s : wallet_.transactions()) {
    CoinTxSummary t;
    t.sent = s.sent;
    t.received = s.received;
    t.txid = s.txid;
    if (s.status.confirmed) t.confirmed_at = s.status.time;
    out.push_back(t);
  }
  return out;
}

}  // namespace solvenby
