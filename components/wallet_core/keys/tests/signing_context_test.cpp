/*
 * Checks that a signing context gives the same signatures whatever bytes its random source
 * supplied, that a failing source is reported as an error, and that the shared context is one
 * object for the process. Two helpers each sign a fixed message with a fixed key through a raw
 * context pointer and return hex. When the library refuses they return a short phrase instead, so
 * a refusal shows up as a plain string mismatch. FixedSource makes the seed known and lets a test
 * choose whether filling succeeds.
 */
#include "wallet_core/keys/signing_context.h"

#include <gtest/gtest.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>

#include <algorithm>
#include <array>
#include <string>

#include "common/hashes.h"
#include "common/hex.h"

namespace solvenby {
namespace {

// Fills with one byte value, or fails.
class FixedSource final : public RandomSource {
 public:
  explicit FixedSource(std::uint8_t value, bool works = true) : value_(value), works_(works) {}
  bool fill(std::span<std::uint8_t> out) const override {
    // The buffer is written even when failure is to be reported, so the return value alone
    // separates the two cases.
    std::fill(out.begin(), out.end(), value_);
    return works_;
  }

 private:
  std::uint8_t value_;
  bool works_;
};

std::array<std::uint8_t, 32> small_secret(std::uint8_t n) {
  std::array<std::uint8_t, 32> s{};
  // libsecp256k1 reads secret keys big-endian, so the last byte holds the value: small_secret(3)
  // is the scalar 3.
  s[31] = n;
  return s;
}

// BIP-340's first published vector (secret 3, message and auxiliary data
// zero), signed without auxiliary data as the wallet signs.
std::string bip340_signature(const secp256k1_context* ctx) {
  const auto secret = small_secret(3);
  secp256k1_keypair keypair;
  if (!secp256k1_keypair_create(ctx, &keypair, secret.data())) return "no key pair";
  std::array<std::uint8_t, 64> sig{};
  const std::array<std::uint8_t, 32> message{};
  // Null auxiliary data makes the library use the nonce mask of 32 zero bytes, which is why the
  // result can equal a vector published with zero auxiliary data.
  if (!secp256k1_schnorrsig_sign32(ctx, sig.data(), message.data(), &keypair, nullptr))
    return "refused";
  return hex::encode(sig);
}

// The RFC 6979 case of key 1 over SHA-256("Satoshi Nakamoto"), compact.
std::string ecdsa_signature(const secp256k1_context* ctx) {
  const auto secret = small_secret(1);
  const std::string text = "Satoshi Nakamoto";
  const Hash256 digest =
      hashes::sha256(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  secp256k1_ecdsa_signature sig;
  // The nonce comes from key and digest alone, so the signature can be compared with a fixed text.
  if (!secp256k1_ecdsa_sign(ctx, &sig, digest.data(), secret.data(),
                            secp256k1_nonce_function_rfc6979, nullptr))
    return "refused";
  std::array<std::uint8_t, 64> out{};
  secp256k1_ecdsa_signature_serialize_compact(ctx, out.data(), &sig);
  return hex::encode(out);
}

// The blinding seed hardens the multiplications but changes no signature.
TEST(SigningContext, AnyBlindingSeedGivesThePublishedSignatures) {
  const std::string bip340 =
      "e907831f80848d1069a5371b402410364bdf1c5f8307b0084c55f1ce2dca8215"
      "25f66a4a85ea8b71e482a74f382d2ce5ebeee8fdb2172f477df4900d310536c0";
  const std::string ecdsa =
      "934b1ea10a4b3c1757e2b0c017d0b6143ce3c9a7e6a4a49860d7a6ab210ee3d8"
      "2442ce9d2b916064108014783e923ec36b49743e2ffa1c4496f01a512aafd9e5";
  for (std::uint8_t seed : {0x00, 0x01, 0x5A, 0xFF}) {
    SCOPED_TRACE(static_cast<int>(seed));
    const auto ctx = keys::make_signing_context(FixedSource(seed));
    ASSERT_TRUE(ctx.has_value());
    EXPECT_EQ(bip340_signature(ctx->get()), bip340);
    EXPECT_EQ(ecdsa_signature(ctx->get()), ecdsa);
  }
  // No source is passed here, so these checks hold for a context whose seed the test does not
  // choose.
  const auto shared = keys::signing_context();
  ASSERT_TRUE(shared.has_value());
  EXPECT_EQ(bip340_signature(*shared), bip340);
  EXPECT_EQ(ecdsa_signature(*shared), ecdsa);
}

TEST(SigningContext, FailedRandomSourceIsReported) {
  const auto ctx = keys::make_signing_context(FixedSource(0x5A, false));
  ASSERT_FALSE(ctx.has_value());
  EXPECT_EQ(ctx.error(), KeyError::of(KeyError::Kind::RandomFailed));
}

TEST(SigningContext, MadeOncePerProcess) {
  const auto first = keys::signing_context();
  const auto second = keys::signing_context();
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  // Compares the two context pointers, not their contents: a second context that signs equally
  // well would still fail.
  EXPECT_EQ(*first, *second);
}

}  // namespace
}  // namespace solvenby
