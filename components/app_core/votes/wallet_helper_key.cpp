/*
 * Holds the wallet's helper key pair for signing until it is wiped; signing and wiping share one
 * mutex, so a signature under way finishes before the secret is overwritten.
 */
#include "app_core/votes/wallet_helper_key.h"

#include "wallet_core/keys/input_signing.h"
#include "wallet_core/keys/key_derivation.h"
#include "wallet_core/stake/stake_records.h"

namespace solvenby::app {

// The public key is copied before the pair is moved from, because public_key_ is declared ahead of
// pair_.
WalletHelperKey::WalletHelperKey(HelperKeyPair pair)
    : public_key_(pair.public_key), pair_(std::move(pair)) {}

WalletHelperKey::~WalletHelperKey() { wipe(); }

Result<std::unique_ptr<WalletHelperKey>, WalletError> WalletHelperKey::from_wallet(
    const Wallet& w) {
  auto pair = SOLVENBY_TRY(wallet::helper_node_key(w));
  if (!pair) return std::unique_ptr<WalletHelperKey>{};
  return std::make_unique<WalletHelperKey>(std::move(*pair));
}

std::optional<std::array<std::uint8_t, 64>> WalletHelperKey::sign(const Hash256& hash) const {
  MutexLock lock(mutex_);
  // The flag has to stop signing, since a secret overwritten with 0x01 bytes is still a valid
  // secp256k1 scalar.
  if (wiped_) return std::nullopt;
  auto signature = keys::sign_digest(pair_.secret, hash);
  if (!signature) return std::nullopt;
  return *signature;
}

void WalletHelperKey::wipe() {
  MutexLock lock(mutex_);
  if (wiped_) return;
  keys::erase_secret(pair_.secret);
  wiped_ = true;
}

}  // namespace solvenby::app
