#include "xmr_tx/monero_base58.h"

#include <gtest/gtest.h>

#include <string>

#include "common/hex.h"

namespace solvenby::xmr_tx::base58 {
namespace {

TEST(MoneroBase58, KnownEncodings) {
  // Computed apart from this code: each 8-byte block as one big-endian
  // number in 11 digits, a partial block in its table width.
  struct Case {
    const char* hex;
    const char* text;
  };
  const Case cases[] = {
      {"", ""},
      {"00", "11"},
      {"ff", "5Q"},
      {"0000000000000000", "11111111111"},
      {"ffffffffffffffff", "jpXCZedGfVQ"},
      {"ffffffffffffffffff", "jpXCZedGfVQ5Q"},
      {"0001020304050607080910", "113DUyZY2dc13hYT"},
      {"06156013762879f7ffffffffff", "22222222222VtB5VXc"},
  };
  for (const Case& c : cases) {
    const Bytes bytes = *hex::decode(c.hex);
    EXPECT_EQ(encode(bytes), c.text) << c.hex;
    EXPECT_EQ(decode(c.text), bytes) << c.text;
  }
}

TEST(MoneroBase58, RoundTripsEveryLength) {
  for (std::size_t n = 0; n <= 80; ++n) {
    Bytes data;
    for (std::size_t i = 0; i < n; ++i) data.push_back(static_cast<std::uint8_t>(i * 37 + n));
    const std::string text = encode(data);
    EXPECT_EQ(text.size(), n / 8 * 11 + kEncodedBlockSizes[n % 8]) << n;
    EXPECT_EQ(decode(text), data) << n;
  }
}

TEST(MoneroBase58, Refusals) {
  const std::string too_long(kMaxDecodeInput + 1, '1');
  const char* cases[] = {
      "0",             // outside the alphabet, and a length no block has
      "10",            // '0' is not in the alphabet
      "1O", "1I", "1l",  // nor are O, I and l
      "1",             // a last block of 1 character
      "1111",          // of 4
      "11111111",      // of 8
      "111111111111",  // 11 + 1
      "zzzzzzzzzzz",   // 58^11 - 1 does not fit 8 bytes
      "zz",            // 3363 does not fit 1 byte
      "5R",            // 256: one above a byte
      "1 1",           // a space
  };
  for (const char* c : cases) EXPECT_EQ(decode(c), std::nullopt) << c;
  EXPECT_EQ(decode(too_long), std::nullopt);
  // The bound is the only reason: the same '1's one block shorter decode.
  const std::string at_bound(kMaxDecodeInput / 11 * 11, '1');
  EXPECT_TRUE(decode(at_bound).has_value());
}

}  // namespace
}  // namespace solvenby::xmr_tx::base58
