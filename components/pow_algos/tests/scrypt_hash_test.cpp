#include "pow_algos/scrypt_hash.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include "common/hex.h"

namespace solvenby::pow_algos {
namespace {

Bytes pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i);
  return b;
}

// Expected values computed independently (Python's hashlib.scrypt with
// n=1024, r=1, p=1, dklen=32, salt = password).
TEST(ScryptHash, MatchesIndependentComputation) {
  struct Case {
    Bytes input;
    const char* hex;
  };
  const Case cases[] = {
      {{}, "b34ab7cd1ce0c308146ab970fa75517bcf20f95c7ed7a34efc0d5f096469b2e1"},
      {to_bytes("abc"), "e652c1c3b7a8cd99d2edc49d4509f545c80e4395765e7225c4dde5d80dd76519"},
      {pattern(217), "5a0ee82a16b488c718459d35b24b80780670fbb4b198f99df207801492339659"},
      {Bytes(80, 0x01), "adffb23c122b0c7f5bb02ad0f43f7443e10a88b09e54a94e6c01e851a74b5ada"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scrypt_hash(c.input).hex(), c.hex) << c.input.size();
  }
}

// libsodium's scrypt is a separate implementation of the same function.
TEST(ScryptHash, AgreesWithLibsodium) {
  ASSERT_GE(sodium_init(), 0);
  for (std::size_t n : {1u, 64u, 217u, 500u}) {
    Bytes in = pattern(n);
    in[0] ^= 0x5a;
    std::uint8_t expected[32];
    ASSERT_EQ(crypto_pwhash_scryptsalsa208sha256_ll(in.data(), in.size(), in.data(), in.size(),
                                                    1024, 1, 1, expected, sizeof expected),
              0);
    EXPECT_EQ(scrypt_hash(in).hex(), hex::encode(expected)) << n;
  }
}

}  // namespace
}  // namespace solvenby::pow_algos
