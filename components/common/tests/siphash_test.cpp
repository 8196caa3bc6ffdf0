/*
 * Checks hash24 and hash13 against fixed expected values, and hash24 also against libsodium as an
 * independent implementation. The fixed cases pin exact outputs at chosen lengths, while the
 * random ones sweep lengths 0 to 199 and so meet each remainder modulo 8 many times.
 */
#include "common/siphash.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <random>

namespace solvenby {
namespace {

siphash::Key counting_key() {
  siphash::Key k{};
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(i);
  return k;
}

// The published SipHash-2-4 vectors: key 00..0f, message 00, 01, ... of
// lengths 0 to 63 (first, last and around the 8-byte word boundaries).
TEST(SipHash, TwoFourMatchesPublishedVectors) {
  struct Case {
    std::size_t len;
    std::uint64_t want;
  };
  const Case cases[] = {
      {0, 0x726fdb47dd0e0e31ULL},  {1, 0x74f839c593dc67fdULL},  {7, 0xab0200f58b01d137ULL},
      {8, 0x93f5f5799a932462ULL},  {9, 0x9e0082df0ba9e4b0ULL},  {15, 0xa129ca6149be45e5ULL},
      {16, 0x3f2acc7f57c29bdbULL}, {31, 0x32d892fad841c342ULL}, {63, 0x958a324ceb064572ULL},
  };
  // One buffer serves all cases, since a message of length n is its first n bytes; the longest
  // case uses 63 of the 64.
  Bytes msg(64);
  for (std::size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<std::uint8_t>(i);
  for (const Case& c : cases)
    EXPECT_EQ(siphash::hash24(counting_key(), ByteView(msg.data(), c.len)), c.want)
        << "length " << c.len;
}

TEST(SipHash, TwoFourAgreesWithLibsodiumOnRandomInputs) {
  // The fixed seed makes a failing length reproducible with the same key and message.
  std::mt19937_64 rng(7);
  for (std::size_t len = 0; len < 200; ++len) {
    siphash::Key key;
    for (auto& b : key) b = static_cast<std::uint8_t>(rng());
    Bytes msg(len);
    for (auto& b : msg) b = static_cast<std::uint8_t>(rng());
    std::uint8_t out[crypto_shorthash_siphash24_BYTES];
    crypto_shorthash_siphash24(out, msg.data(), msg.size(), key.data());
    std::uint64_t want = 0;
    // libsodium writes the hash as little-endian bytes, so the loop starts at the last one: 31 0e
    // 0e dd 47 db 6f 72 becomes 0x726fdb47dd0e0e31.
    for (int i = 7; i >= 0; --i) want = want << 8 | out[i];
    EXPECT_EQ(siphash::hash24(key, msg), want) << "length " << len;
  }
}

// SipHash-1-3 values published with other implementations (all-zero key).
TEST(SipHash, OneThreeKnownValuesAndDiffersFromTwoFour) {
  const siphash::Key zero{};
  EXPECT_EQ(siphash::hash13(zero, {}), 0xd1fba762150c532cULL);
  EXPECT_EQ(siphash::hash13(zero, as_bytes("siphash")), 0x8264ceeccb16bcbeULL);
  EXPECT_EQ(siphash::hash13(zero, as_bytes("digest-sip_hash")), 0xce31007e34130c0aULL);
  // Key and message are equal on both sides, so only the round counts can make the results differ.
  EXPECT_NE(siphash::hash13(counting_key(), {}), siphash::hash24(counting_key(), {}));
}

}  // namespace
}  // namespace solvenby
