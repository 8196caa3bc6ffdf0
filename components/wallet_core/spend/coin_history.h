// CoinHistory over a real Bitcoin or Litecoin wallet: each entry of the
// wallet's history as the dollar limits count it. Borrows the wallet; the
// caller holds the lock that guards it for as long as the adapter is read.
#pragma once

#include "btc/wallet/btc_wallet.h"
#include "wallet_core/spend/safety_operations.h"

namespace solvenby {

class BtcWalletHistory final : public CoinHistory {
 public:
  explicit BtcWalletHistory(const btc::BtcWallet& wallet) : wallet_(wallet) {}
  // "BTC" for a Bitcoin wallet, "LTC" for a Litecoin one.
  std::string_view coin() const override;
  // Sent and received of every history entry; confirmed_at is the block's
  // time, absent while unconfirmed. Never fails.
  Result<std::vector<CoinTxSummary>, WalletError> transactions() const override;

 private:
  const btc::BtcWallet& wallet_;
};

}  // namespace solvenby
