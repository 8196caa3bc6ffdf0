/*
 * Walks from the seed to the account key with private derivation, recording the fingerprints and
 * chain code that the account's public key carries. The reading call hands out just that public
 * part, while the signer call goes one step further and keeps both keychain keys for later
 * signatures. Account signatures and swap-key signatures end in the same low-R signing loop.
 * Public keys are tested for a zero first byte as they are made, so a failed one stops the call
 * before it reaches a fingerprint or a signer.
 */
#include "wallet_core/keys/btc_account_keys.h"

#include <algorithm>

#include <secp256k1.h>

#include "wallet_core/keys/key_derivation.h"
#include "wallet_core/keys/signing_context.h"

namespace solvenby::hd {

namespace {

// Pairs what may leave with what must stay: btc_account_keys moves out keys alone, and btc_signer
// uses key to derive the two chains.
struct Account {
  btc::BtcAccountKeys keys;
  ExtendedKey key;  // the account's private key m/84'/c'/0'
};

// The steps are hardened, so they need the private key of each parent and can't be repeated from
// public keys. Every failure, whatever the step, comes back as the same KeyDerivation error.
Result<Account, btc::BtcError> derive_account(ByteView seed, Network network, btc::BtcCoin coin) {
  const btc::BtcError derivation = btc::BtcError::of(btc::BtcError::Kind::KeyDerivation);
  Result<ExtendedKey, KeyError> master = master_key(seed);
  if (!master) return fail(derivation);
  const auto master_pub = keys::public_key_33(master->key);
  // public_key_33 gives zeros when it could not make the key.
  if (master_pub[0] == 0) return fail(derivation);

  const std::uint32_t path[3] = {84 | kHardened, btc::coin_type_of(coin, network) | kHardened,
                                 0 | kHardened};
  ExtendedKey parent = std::move(*master);
  // Starts as the master's key and trails the walk: after m/84' it holds that key, after m/84'/c'
  // that one.
  std::array<std::uint8_t, 33> parent_pub = master_pub;
  for (std::size_t i = 0; i < 3; ++i) {
    Result<ExtendedKey, KeyError> child = derive_child(parent, path[i]);
    if (!child) return fail(derivation);
    // The last step is skipped so that parent_pub stays at the account's parent; updating it there
    // would put the account's own fingerprint into parent_fingerprint.
    if (i < 2) {
      parent_pub = keys::public_key_33(child->key);
      if (parent_pub[0] == 0) return fail(derivation);
    }
    parent = std::move(*child);
  }
  btc::BtcAccountKeys out;
  out.coin = coin;
  out.network = network;
  out.master_fingerprint = btc::fingerprint_of(master_pub);
  out.account.network = btc::key_network_of(network);
  out.account.depth = parent.depth;
  out.account.child_number = parent.child_number;
  // The parent of the account is m/84'/c'.
  out.account.parent_fingerprint = btc::fingerprint_of(parent_pub);
  std::copy(parent.chain_code.view().begin(), parent.chain_code.view().end(),
            out.account.chain_code.begin());
  // Must come before the return, which moves parent and its private key into the Account.
  out.account.key = keys::public_key_33(parent.key);
  if (out.account.key[0] == 0) return fail(derivation);
  return Account{std::move(out), std::move(parent)};
}

// RFC 6979 with a counter as extra nonce data (none, then 1, 2, ...) until
// R is below 2^255, so the DER signature is at most 71 bytes; low S.
std::optional<Bytes> sign_low_r(const Hash256& hash, ByteView key) {
  Result<const secp256k1_context*, KeyError> ctx = keys::signing_context();
  if (!ctx || key.size() != 32) return std::nullopt;
  // Bytes 4 to 31 stay zero; the counter goes into the first four, low byte first, so counter 1
  // gives 01 00 00 00. Nothing here is random, so the same hash and key give the same signature.
  std::array<std::uint8_t, 32> extra{};
  for (std::uint32_t counter = 0; counter < 1024; ++counter) {
    for (int i = 0; i < 4; ++i) extra[i] = static_cast<std::uint8_t>(counter >> (8 * i));
    secp256k1_ecdsa_signature sig;
    if (secp256k1_ecdsa_sign(*ctx, &sig, hash.data(), key.data(),
                             secp256k1_nonce_function_rfc6979,
                             counter == 0 ? nullptr : extra.data()) != 1)
      return std::nullopt;
    std::array<std::uint8_t, 64> compact{};
    secp256k1_ecdsa_signature_serialize_compact(*ctx, compact.data(), &sig);
    // compact starts with R, high byte first. 0x7f passes; 0x80 has the top bit set, and DER would
    // put a zero byte before it to keep the integer positive. About half of all tries pass, so
    // reaching the limit of 1024 is not expected in practice.
    if (compact[0] >= 0x80) continue;
    // 72 bytes is the most a DER signature on this curve can take; the serializer sets len to the
    // size it used, and the buffer is cut to that.
    Bytes der(72);
    std::size_t len = der.size();
    secp256k1_ecdsa_signature_serialize_der(*ctx, der.data(), &len, &sig);
    der.resize(len);
    return der;
  }
  return std::nullopt;
}

// Holds a single key with no derivation, so sign has no index and reports any failure as nullopt.
class SwapKeySigner final : public btc::HtlcSigner {
 public:
  SwapKeySigner(Secret key, btc::PublicKey pub) : key_(std::move(key)), pub_(pub) {}
  const btc::PublicKey& public_key() const override { return pub_; }
  std::optional<Bytes> sign(const Hash256& hash) const override {
    return sign_low_r(hash, key_.view());
  }

 private:
  Secret key_;
  btc::PublicKey pub_;
};

// The account's two keychain keys (m/84'/c'/0'/0 and /1) are derived once
// with their public keys, so each signature needs one HMAC step and no
// point multiplication before the signing itself.
class SeedSigner final : public btc::BtcSigner {
 public:
  struct Chain {
    ExtendedKey key;
    std::array<std::uint8_t, 33> pub{};
  };
  SeedSigner(btc::BtcAccountKeys keys, Chain external, Chain internal)
      : keys_(std::move(keys)), chains_{std::move(external), std::move(internal)} {}

  const btc::BtcAccountKeys& account_keys() const override { return keys_; }

  Result<Bytes, btc::BtcError> sign(btc::Keychain keychain, std::uint32_t index,
                                    const Hash256& hash) const override {
    const btc::BtcError derivation = btc::BtcError::of(btc::BtcError::Kind::KeyDerivation);
    const auto k = static_cast<std::size_t>(keychain);
    // An index with the hardened bit would not be a child of the stored public key, and k indexes
    // a two-element array, so both are checked before use.
    if (index >= kHardened || k > 1) return fail(derivation);
    // A non-hardened step hashes the parent's public key; passing the stored one saves computing
    // it again. The leaf key lives for this call only.
    Result<ExtendedKey, KeyError> leaf = derive_child(chains_[k].key, chains_[k].pub, index);
    if (!leaf) return fail(derivation);
    std::optional<Bytes> der = sign_low_r(hash, leaf->key.view());
    if (!der) return fail(derivation);
    return std::move(*der);
  }

 private:
  btc::BtcAccountKeys keys_;
  // Ordered by keychain number: 0 external, 1 internal. The constructor's argument order must
  // match.
  Chain chains_[2];
};

}  // namespace

Result<btc::BtcAccountKeys, btc::BtcError> btc_account_keys(ByteView seed, Network network,
                                                            btc::BtcCoin coin) {
  Account a = SOLVENBY_TRY(derive_account(seed, network, coin));
  return std::move(a.keys);
}

Result<std::unique_ptr<btc::BtcSigner>, btc::BtcError> btc_signer(ByteView seed, Network network,
                                                                  btc::BtcCoin coin) {
  const btc::BtcError derivation = btc::BtcError::of(btc::BtcError::Kind::KeyDerivation);
  Account a = SOLVENBY_TRY(derive_account(seed, network, coin));
  SeedSigner::Chain chains[2];
  for (std::uint32_t k = 0; k < 2; ++k) {
    // The step from the account to its chain is non-hardened too, so the account's public key,
    // already computed, is passed along.
    Result<ExtendedKey, KeyError> chain = derive_child(a.key, a.keys.account.key, k);
    if (!chain) return fail(derivation);
    chains[k].pub = keys::public_key_33(chain->key);
    if (chains[k].pub[0] == 0) return fail(derivation);
    // Done last because the move takes the key that the public key above is computed from.
    chains[k].key = std::move(*chain);
  }
  return std::unique_ptr<btc::BtcSigner>(
      std::make_unique<SeedSigner>(std::move(a.keys), std::move(chains[0]), std::move(chains[1])));
}

}  // namespace solvenby::hd

namespace solvenby::hd {

Result<std::unique_ptr<btc::HtlcSigner>, btc::HtlcError> swap_key_signer(ByteView secret_key) {
  Secret key = SOLVENBY_TRY(btc::htlc::parse_secret_key(secret_key));
  // Computed before key is moved into the signer; a zero first byte is reported as BadSecretKey.
  const auto pub = keys::public_key_33(key);
  if (pub[0] == 0) return fail(btc::HtlcError::of(btc::HtlcError::Kind::BadSecretKey));
  btc::PublicKey p{};
  std::copy(pub.begin(), pub.end(), p.begin());
  return std::unique_ptr<btc::HtlcSigner>(std::make_unique<SwapKeySigner>(std::move(key), p));
}

}  // namespace solvenby::hd
