/*
 * Runs signatures::parse_key through a sequence of keys to show that the last key it remembers for
 * each thread never changes an answer. Keys and signatures are made with a separate signing
 * context, while parsing and verifying use the consensus one. Each parsed point is checked twice:
 * by its serialised x, and by which of two signatures over one message it accepts.
 */
#include "consensus/crypto/signatures.h"

#include <gtest/gtest.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>

#include <optional>
#include <string>
#include <vector>

#include "consensus/crypto/secp_context.h"

namespace solvenby {
namespace {

// A context that signs (the rules' own only verifies).
secp256k1_context* signing_context() {
  // Made once and kept for the life of the process. The static verify-only context cannot stand
  // in, as the library refuses to create keypairs or sign with it.
  static secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  return ctx;
}

struct SigningKey {
  secp256k1_keypair pair;
  std::array<std::uint8_t, 32> x;
  int parity;
};

// The secret is the big-endian scalar n, so n must not be 0: the library refuses a zero secret and
// the expectation fails.
SigningKey signing_key(std::uint8_t n) {
  std::array<std::uint8_t, 32> secret{};
  secret[31] = n;
  SigningKey k{};
  EXPECT_EQ(secp256k1_keypair_create(signing_context(), &k.pair, secret.data()), 1);
  secp256k1_xonly_pubkey pub;
  EXPECT_EQ(secp256k1_keypair_xonly_pub(secp::context(), &pub, &k.parity, &k.pair), 1);
  EXPECT_EQ(secp256k1_xonly_pubkey_serialize(secp::context(), k.x.data(), &pub), 1);
  return k;
}

// Takes the prefix as given, so a test can pair a good x with a wrong parity or with 0x04.
PublicKey compressed(std::uint8_t prefix, const std::array<std::uint8_t, 32>& x) {
  PublicKey key{};
  key[0] = prefix;
  std::copy(x.begin(), x.end(), key.begin() + 1);
  return key;
}

// The smallest x with no point on the curve, found with the library itself.
std::array<std::uint8_t, 32> x_off_the_curve() {
  std::array<std::uint8_t, 32> x{};
  secp256k1_xonly_pubkey pub;
  // Counts up in the last byte until a parse fails. About half of all x values have a point, so
  // this ends after a few steps.
  for (x[31] = 1; secp256k1_xonly_pubkey_parse(secp::context(), &pub, x.data()) == 1; ++x[31]) {
  }
  return x;
}

SchnorrSignature sign(const SigningKey& k, const Hash256& message) {
  SchnorrSignature sig{};
  // Null auxiliary randomness makes the signature the same on each run.
  EXPECT_EQ(secp256k1_schnorrsig_sign32(signing_context(), sig.data(), message.bytes.data(),
                                        &k.pair, nullptr),
            1);
  return sig;
}

// Keys parsed one after another on one thread: each answer is the key's
// own, whatever was parsed before it (the same key again, another key, the
// other parity of one x, a key that does not parse).
TEST(ParseKey, EachAnswerIsTheKeysOwnWhateverCameBefore) {
  const SigningKey a = signing_key(1);
  const SigningKey b = signing_key(2);
  const std::array<std::uint8_t, 32> off = x_off_the_curve();
  Hash256 message{};
  message.bytes[0] = 7;
  const SchnorrSignature by_a = sign(a, message);
  const SchnorrSignature by_b = sign(b, message);
  struct Case {
    std::string name;
    PublicKey key;
    std::optional<std::array<std::uint8_t, 32>> x;  // nothing: refused
  };
  // The order is the test. The first a fills the memory and the second is answered from it; b
  // replaces it. The 0x03 form of a matches the remembered x, but the 0x04 form must be refused
  // although its x matches too, so the prefix has to be checked first. A refused key leaves the
  // memory alone, so a is still found after the x off the curve.
  const std::vector<Case> cases = {
      {"a", compressed(0x02, a.x), a.x},
      {"a again", compressed(0x02, a.x), a.x},
      {"b after a", compressed(0x03, b.x), b.x},
      {"a after b", compressed(0x02, a.x), a.x},
      {"a's x with the other parity byte", compressed(0x03, a.x), a.x},
      {"a's x with an uncompressed prefix", compressed(0x04, a.x), std::nullopt},
      {"an x off the curve", compressed(0x02, off), std::nullopt},
      {"a after a refused key", compressed(0x02, a.x), a.x},
      {"an x off the curve after a", compressed(0x03, off), std::nullopt},
      {"b after a refused key", compressed(0x02, b.x), b.x},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = signatures::parse_key(c.key);
    ASSERT_EQ(parsed.has_value(), c.x.has_value());
    // This check keeps no memory between calls, so it gives an independent answer on which keys
    // are valid.
    EXPECT_EQ(signatures::is_valid_compressed_key(c.key), c.x.has_value());
    if (!parsed) continue;
    std::array<std::uint8_t, 32> x{};
    ASSERT_EQ(secp256k1_xonly_pubkey_serialize(secp::context(), x.data(), &parsed->point), 1);
    EXPECT_EQ(x, *c.x);
    // Exactly one of the two signatures must verify, chosen by x alone: a's signature also holds
    // under a's x with the 0x03 prefix.
    const bool is_a = *c.x == a.x;
    EXPECT_EQ(signatures::verify_schnorr(*parsed, message, by_a), is_a);
    EXPECT_EQ(signatures::verify_schnorr(*parsed, message, by_b), !is_a);
  }
}

}  // namespace
}  // namespace solvenby
