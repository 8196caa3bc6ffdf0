// The helper node's key as the node's helper-node runtime signs with it,
// over the key the wallet keeps for the helper node it runs on this
// computer. The runtime holds it behind the vote port's HelperSigner and
// never sees the secret.
#pragma once

#include <memory>

#include "common/mutex.h"
#include "app_ports/vote_port.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/db/wallet_error.h"
#include "wallet_core/keys/helper_key.h"

namespace solvenby::app {

class WalletHelperKey final : public ports::HelperSigner {
 public:
  explicit WalletHelperKey(HelperKeyPair pair);
  ~WalletHelperKey() override;
  WalletHelperKey(const WalletHelperKey&) = delete;
  WalletHelperKey& operator=(const WalletHelperKey&) = delete;

  // The wallet's stored helper key; none when the wallet keeps none, the
  // wallet's error when it is damaged or cannot be read.
  static Result<std::unique_ptr<WalletHelperKey>, WalletError> from_wallet(const Wallet& w);

  const PublicKey& public_key() const override { return public_key_; }
  // The compact low-S ECDSA signature (RFC 6979 nonce) of `hash`; none
  // after wipe.
  std::optional<std::array<std::uint8_t, 64>> sign(const Hash256& hash) const override;
  // Overwrites the secret (with 0x01 bytes); nothing is signed afterwards.
  void wipe() override;

 private:
  const PublicKey public_key_;
  mutable Mutex mutex_;  // guards pair_ and wiped_
  HelperKeyPair pair_ GUARDED_BY(mutex_);
  bool wiped_ GUARDED_BY(mutex_) = false;
};

}  // namespace solvenby::app
