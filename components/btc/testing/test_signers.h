// Signers for the component's tests, with their private keys at hand and a
// signing context of the test's own: the account signer of a TestAccount
// and the signer of one swap key. Both grind to a low R as the wallet's
// real signers do (RFC 6979, a counter as extra nonce data).
#pragma once

#include <secp256k1.h>

#include <array>
#include <optional>

#include "btc/contract/htlc.h"
#include "btc/testing/test_account.h"
#include "btc/wallet/btc_signer.h"

namespace solvenby::btc::test {

// Owns one secp256k1 context for its whole life. The destructor destroys that context, so copying
// is deleted: two copies would destroy the same pointer twice.
class TestContext {
 public:
  TestContext() : ctx_(secp256k1_context_create(SECP256K1_CONTEXT_NONE)) {}
  ~TestContext() { secp256k1_context_destroy(ctx_); }
  TestContext(const TestContext&) = delete;
  TestContext& operator=(const TestContext&) = delete;

  // Signs the hash repeatedly until R has its top bit clear, and returns the DER bytes without a
  // sighash byte, which the caller must append. About half of all signatures qualify, so a few
  // rounds normally suffice. Gives none when the key is zero or not below the curve order, or when
  // 256 tries all miss.
  std::optional<Bytes> sign_low_r(const Hash256& hash, const std::uint8_t* key) const {
    std::array<std::uint8_t, 32> extra{};
    for (std::uint32_t counter = 0; counter < 256; ++counter) {
      for (int i = 0; i < 4; ++i) extra[i] = static_cast<std::uint8_t>(counter >> (8 * i));
      secp256k1_ecdsa_signature sig;
      // The first try passes no extra data, so it is the plain RFC 6979 signature. Later tries mix
      // in the counter, without which every round would repeat the same nonce and the same R.
      if (secp256k1_ecdsa_sign(ctx_, &sig, hash.data(), key, secp256k1_nonce_function_rfc6979,
                               counter == 0 ? nullptr : extra.data()) != 1)
        return std::nullopt;
      std::array<std::uint8_t, 64> compact{};
      secp256k1_ecdsa_signature_serialize_compact(ctx_, compact.data(), &sig);
      // The compact form starts with R in big-endian order. A first byte of 0x80 or more would
      // need a leading zero in DER, making R 33 bytes instead of 32.
      if (compact[0] >= 0x80) continue;
      Bytes der(72);
      std::size_t len = der.size();
      secp256k1_ecdsa_signature_serialize_der(ctx_, der.data(), &len, &sig);
      der.resize(len);
      return der;
    }
    return std::nullopt;
  }

  // An invalid key yields the all-zero PublicKey rather than an error.
  PublicKey public_of(const std::uint8_t* key) const {
    secp256k1_pubkey pk;
    PublicKey out{};
    if (secp256k1_ec_pubkey_create(ctx_, &pk, key) != 1) return out;
    std::size_t len = out.size();
    secp256k1_ec_pubkey_serialize(ctx_, out.data(), &len, &pk, SECP256K1_EC_COMPRESSED);
    return out;
  }

 private:
  secp256k1_context* ctx_;
};

class TestAccountSigner final : public BtcSigner {
 public:
  // Only a reference to the account is kept, so the account must outlive this signer.
  explicit TestAccountSigner(const TestAccount& account) : account_(account) {}
  const BtcAccountKeys& account_keys() const override { return account_.keys(); }
  Result<Bytes, BtcError> sign(Keychain keychain, std::uint32_t index,
                               const Hash256& hash) const override {
    // Counted before signing, so failed attempts count too.
    ++calls;
    const auto key = account_.secret_at(keychain, index);
    std::optional<Bytes> der = ctx_.sign_low_r(hash, key.data());
    if (!der) return fail(BtcError::of(BtcError::Kind::KeyDerivation));
    return std::move(*der);
  }
  mutable int calls = 0;

 private:
  const TestAccount& account_;
  TestContext ctx_;
};

class TestKeySigner final : public HtlcSigner {
 public:
  // The tag fills all 32 key bytes. Tags 0x00 and 0xff give no valid key: the public key stays
  // zero and sign() returns none.
  explicit TestKeySigner(std::uint8_t tag) {
    key_.fill(tag);
    pub_ = ctx_.public_of(key_.data());
  }
  const PublicKey& public_key() const override { return pub_; }
  std::optional<Bytes> sign(const Hash256& hash) const override {
    return ctx_.sign_low_r(hash, key_.data());
  }
  const std::array<std::uint8_t, 32>& secret_key() const { return key_; }

 private:
  TestContext ctx_;
  std::array<std::uint8_t, 32> key_{};
  PublicKey pub_{};
};

}  // namespace solvenby::btc::test
