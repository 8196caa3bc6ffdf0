/*
 * Checks that hex encoding and decoding are inverses, and that the forms writing into a caller's
 * buffer demand its exact size, two digits for each byte.
 */
#include "common/hex.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace solvenby {
namespace {

struct Pair {
  Bytes bytes;
  std::string text;
};

const Pair kPairs[] = {
    {{}, ""},
    {{0x00}, "00"},
    {{0x0f, 0xf0}, "0ff0"},
    {{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}, "0123456789abcdef"},
    {{0xff, 0xff, 0xff}, "ffffff"},
};

TEST(Hex, EncodesAndDecodesKnownPairs) {
  for (const auto& [bytes, text] : kPairs) {
    EXPECT_EQ(hex::encode(bytes), text);
    EXPECT_EQ(hex::decode(text), bytes) << text;

    // The buffer is sized by the text, twice the byte count, and filled with 0x55 so that an
    // unwritten position shows.
    Bytes into(text.size(), 0x55);
    ASSERT_TRUE(hex::encode_into(bytes, into)) << text;
    EXPECT_EQ(std::string(into.begin(), into.end()), text);
  }
}

TEST(Hex, EncodeIntoRefusesAWrongSizedBufferAndLeavesItAlone) {
  const Bytes data{0xde, 0xad};
  // Two bytes need four digits. Larger buffers are refused like smaller ones, and the filler
  // proves nothing was written before the refusal.
  for (std::size_t size : {0u, 1u, 3u, 5u, 8u}) {
    Bytes out(size, 0x55);
    EXPECT_FALSE(hex::encode_into(data, out)) << size;
    EXPECT_EQ(out, Bytes(size, 0x55)) << size;
  }
  std::array<std::uint8_t, 4> fixed{};
  ASSERT_TRUE(hex::encode_into(data, fixed));
  EXPECT_EQ(std::string(fixed.begin(), fixed.end()), "dead");
}

TEST(Hex, DecodeAcceptsEitherCaseAndRefusesAnythingElse) {
  EXPECT_EQ(hex::decode("ABcdEf"), (Bytes{0xab, 0xcd, 0xef}));
  for (std::string_view bad : {"0", "abc", "0g", "g0", " 00", "00 ", "0x00", "-1", "\xff\xff"})
    EXPECT_FALSE(hex::decode(bad)) << bad;

  std::array<std::uint8_t, 2> out{};
  EXPECT_TRUE(hex::decode_into("beef", out));
  EXPECT_EQ(out, (std::array<std::uint8_t, 2>{0xbe, 0xef}));
  EXPECT_FALSE(hex::decode_into("bee", out));
  EXPECT_FALSE(hex::decode_into("beefee", out));
  // The length is right here, so only the x in the second byte causes the refusal.
  EXPECT_FALSE(hex::decode_into("bexf", out));
}

}  // namespace
}  // namespace solvenby
