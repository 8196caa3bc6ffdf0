/*
 * Derives an account key from the seed, turns a secret key into its address, and signs transfers
 * with a recoverable signature. The wallet-level call chains these for account 0: derive, sign,
 * wipe, then report. Keys are checked for validity and the shared signing context is fetched
 * before libsecp256k1 is given a secret.
 */
#include "wallet_core/keys/eth_keys.h"

#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <cstring>

#include "wallet_core/keys/signing_context.h"

namespace solvenby {

namespace hd {

std::array<std::uint32_t, 5> eth_path(std::uint32_t index) {
  return {44 | kHardened, 60 | kHardened, kHardened, 0, index};
}

Result<ExtendedKey, eth::EthAccountError> eth_account(ByteView seed, std::int32_t index) {
  using Kind = eth::EthAccountError::Kind;
  // Must precede the cast to unsigned: -1 would become 0xffffffff, an index with the hardened bit
  // set. Non-negative values stay below 2^31, so the last step is never hardened.
  if (index < 0) return std::unexpected(eth::EthAccountError{Kind::OutOfRange});
  const eth::EthAccountError derivation{Kind::Derivation};
  // Tested up front, so a missing context ends the call before any key is derived from the seed.
  if (!keys::signing_context()) return std::unexpected(derivation);
  Result<ExtendedKey, KeyError> at = master_key(seed);
  if (!at) return std::unexpected(derivation);
  for (std::uint32_t child : eth_path(static_cast<std::uint32_t>(index))) {
    at = derive_child(*at, child);  // the parent is wiped as it is replaced
    if (!at) return std::unexpected(derivation);
  }
  if (!keys::is_valid_secret(at->key.view())) return std::unexpected(derivation);
  return std::move(*at);
}

Result<ExtendedKey, eth::EthAccountError> eth_first_account(ByteView seed) {
  return eth_account(seed, 0);
}

}  // namespace hd

namespace keys {

std::optional<eth::EthAddress> eth_address(const Secret& secret) {
  if (!is_valid_secret(secret.view())) return std::nullopt;
  const Result<const secp256k1_context*, KeyError> ctx = signing_context();
  if (!ctx) return std::nullopt;
  secp256k1_pubkey pub;
  if (!secp256k1_ec_pubkey_create(*ctx, &pub, secret.data())) return std::nullopt;
  // The uncompressed form is one prefix byte, then x and y of 32 bytes each; all 65 are passed on.
  std::uint8_t uncompressed[65];
  std::size_t len = sizeof uncompressed;
  secp256k1_ec_pubkey_serialize(*ctx, uncompressed, &len, &pub, SECP256K1_EC_UNCOMPRESSED);
  return eth::address_from_public_key(ByteView(uncompressed, len));
}

Result<eth::EthSignedTransfer, eth::EthSignError> eth_sign_transaction(
    const eth::EthTransfer& transfer, const Secret& secret) {
  if (!is_valid_secret(secret.view())) return std::unexpected(eth::EthSignError{});
  const Result<const secp256k1_context*, KeyError> ctx = signing_context();
  if (!ctx) return std::unexpected(eth::EthSignError{});
  const std::array<std::uint8_t, 32> hash = eth::signing_hash(transfer);
  secp256k1_ecdsa_recoverable_signature sig;
  // A null nonce function is RFC 6979 with HMAC-SHA-256.
  if (!secp256k1_ecdsa_sign_recoverable(*ctx, &sig, hash.data(), secret.data(), nullptr,
                                        nullptr)) {
    return std::unexpected(eth::EthSignError{});
  }
  std::uint8_t compact[64];
  int recid = 0;
  secp256k1_ecdsa_recoverable_signature_serialize_compact(*ctx, compact, &recid, &sig);
  // Bit 0 of the recovery id is the parity of R's y and bit 1 says that r was reduced by the group
  // order. y_parity can carry the first only, so ids 2 and 3 are refused, while 0 and 1 pass.
  if (recid < 0 || (recid & 2) != 0) return std::unexpected(eth::EthSignError{});
  eth::EthSignature s;
  // The compact form is r then s, 32 bytes each, high byte first.
  std::memcpy(s.r.data(), compact, 32);
  std::memcpy(s.s.data(), compact + 32, 32);
  s.y_parity = static_cast<std::uint8_t>(recid & 1);
  return eth::signed_transfer(transfer, s);
}

Result<eth::EthSignedTransfer, std::string> eth_account_for_wallet(
    const WalletKeys& keys, const eth::EthTransfer& transfer) {
  Result<hd::ExtendedKey, eth::EthAccountError> account = hd::eth_first_account(keys.seed.view());
  if (!account) return std::unexpected(std::string(account.error().message()));
  // The account's key and chain code are Secrets: both are wiped when
  // `account` goes out of scope, on the success and the failure path.
  Result<eth::EthSignedTransfer, eth::EthSignError> signed_tx =
      eth_sign_transaction(transfer, account->key);
  // Wiped before the result is looked at, so a failed signature leaves no key behind either.
  // signed_tx must be complete by this point, since signing reads account->key.
  account->key.clear();
  account->chain_code.clear();
  if (!signed_tx) return std::unexpected(std::string(signed_tx.error().message()));
  return std::move(*signed_tx);
}

}  // namespace keys
}  // namespace solvenby
