#include "wire/ed25519.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>

#include "common/hex.h"

namespace solvenby {
namespace {

constexpr std::string_view kTag = "SLVB/test/v1";

Hash256 h(const char* hex) {
  return *hashes::parse_hash_hex(hex);
}

ed25519::SigningKey key_of(std::uint8_t fill) {
  Bytes seed(32, fill);
  return *ed25519::SigningKey::from_seed(seed);
}

// s + L as 32 little-endian bytes (s < L, so it fits below 2^253).
void add_order(std::uint8_t* s) {
  static const std::uint8_t order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58,
                                         0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
                                         0,    0,    0,    0,    0,    0,    0,    0,
                                         0,    0,    0,    0,    0,    0,    0,    0x10};
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    unsigned v = s[i] + order[i] + carry;
    s[i] = static_cast<std::uint8_t>(v);
    carry = v >> 8;
  }
}

// Builds R and s of a signature by hand: R = r*B for a given nonce r (or the
// identity when r is null), s = r + h*a with h = SHA-512(R || A || M) mod L.
Ed25519Signature hand_signature(ByteView seed, const std::uint8_t* r, ByteView msg) {
  std::uint8_t az[64];
  crypto_hash_sha512(az, seed.data(), seed.size());
  az[0] &= 248, az[31] &= 127, az[31] |= 64;
  std::uint8_t wide[64] = {0}, a[32];
  std::memcpy(wide, az, 32);
  crypto_core_ed25519_scalar_reduce(a, wide);
  std::uint8_t pk[32], sk[64];
  crypto_sign_seed_keypair(pk, sk, seed.data());

  Ed25519Signature sig{};
  if (r)
    EXPECT_EQ(crypto_scalarmult_ed25519_base_noclamp(sig.data(), r), 0);
  else
    sig[0] = 1;  // the identity point
  crypto_hash_sha512_state st;
  std::uint8_t digest[64], hs[32], ha[32];
  crypto_hash_sha512_init(&st);
  crypto_hash_sha512_update(&st, sig.data(), 32);
  crypto_hash_sha512_update(&st, pk, 32);
  crypto_hash_sha512_update(&st, msg.data(), msg.size());
  crypto_hash_sha512_final(&st, digest);
  crypto_core_ed25519_scalar_reduce(hs, digest);
  crypto_core_ed25519_scalar_mul(ha, hs, a);
  if (r)
    crypto_core_ed25519_scalar_add(sig.data() + 32, ha, r);
  else
    std::memcpy(sig.data() + 32, ha, 32);
  return sig;
}

TEST(Ed25519, SignsAndVerifiesOverTagAndMessage) {
  auto k = key_of(7);
  Bytes msg = to_bytes("hello");
  auto sig = k.sign(kTag, msg);
  EXPECT_TRUE(ed25519::verify_strict(k.public_key(), sig, kTag, msg));
  EXPECT_FALSE(ed25519::verify_strict(k.public_key(), sig, "SLVB/test/v2", msg));
  EXPECT_FALSE(ed25519::verify_strict(key_of(8).public_key(), sig, kTag, msg));
  Bytes other = to_bytes("hellp");
  EXPECT_FALSE(ed25519::verify_strict(k.public_key(), sig, kTag, other));
  for (int i : {0, 31, 32, 63}) {
    auto bad = sig;
    bad[i] ^= 0x01;
    EXPECT_FALSE(ed25519::verify_strict(k.public_key(), bad, kTag, msg)) << i;
  }
  EXPECT_FALSE(ed25519::SigningKey::from_seed(Bytes(31, 0)));
  auto fresh = ed25519::SigningKey::generate();
  EXPECT_NE(fresh.public_key(), ed25519::SigningKey::generate().public_key());
}

TEST(Ed25519, RefusesWhatStrictVerificationForbids) {
  auto k = key_of(7);
  Bytes seed(32, 7);
  Bytes msg = to_bytes("strict");
  Bytes full = to_bytes(kTag);
  append(full, msg);

  // The hand-made signature path is right: with a real nonce it verifies.
  std::uint8_t r[32] = {0};
  r[0] = 42;
  EXPECT_TRUE(ed25519::verify_strict(k.public_key(), hand_signature(seed, r, full), kTag, msg));

  // s + L satisfies the group equation but is not canonical.
  auto sig = k.sign(kTag, msg);
  auto high = sig;
  add_order(high.data() + 32);
  EXPECT_FALSE(ed25519::verify_strict(k.public_key(), high, kTag, msg));

  // R = identity with s = h*a satisfies the cofactorless equation.
  EXPECT_FALSE(
      ed25519::verify_strict(k.public_key(), hand_signature(seed, nullptr, full), kTag, msg));

  // The identity as key with R = identity and s = 0 holds for any message.
  Hash256 identity{};
  identity.bytes[0] = 1;
  Ed25519Signature trivial{};
  trivial[0] = 1;
  EXPECT_FALSE(ed25519::verify_strict(identity, trivial, kTag, msg));

  // A key that is not a point, and a non-canonical key (y = p + 2 for y = 2).
  Hash256 not_point = h("0200000000000000000000000000000000000000000000000000000000000000");
  EXPECT_FALSE(ed25519::verify_strict(not_point, sig, kTag, msg));
  Hash256 noncanonical = h("efffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  EXPECT_FALSE(ed25519::verify_strict(noncanonical, sig, kTag, msg));
}

TEST(Ed25519, SmallOrderPointsAndScalarBound) {
  // Each small-order point in each of its encodings; libsodium's own point
  // check refuses every one of them too.
  const char* small[] = {
      "0000000000000000000000000000000000000000000000000000000000000000",
      "0100000000000000000000000000000000000000000000000000000000000000",
      "0000000000000000000000000000000000000000000000000000000000000080",
      "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
      "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85",
      "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
      "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa",
      "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
      "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
      "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
  };
  for (const char* s : small) {
    Hash256 p = h(s);
    EXPECT_TRUE(ed25519::has_small_order(p)) << s;
    EXPECT_EQ(crypto_core_ed25519_is_valid_point(p.bytes.data()), 0) << s;
  }
  EXPECT_FALSE(ed25519::has_small_order(key_of(7).public_key()));

  auto order = h("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  auto below = order;
  below.bytes[0] -= 1;
  EXPECT_TRUE(ed25519::scalar_is_canonical(below.bytes));
  EXPECT_FALSE(ed25519::scalar_is_canonical(order.bytes));
  EXPECT_TRUE(ed25519::scalar_is_canonical(Hash256{}.bytes));
}

}  // namespace
}  // namespace solvenby
