/*
 * Checks crc32::of against fixed zlib checksums, over short texts and over generated buffers on
 * both sides of 256 bytes.
 */
#include "common/crc32.h"

#include <gtest/gtest.h>

#include <string>

namespace solvenby {
namespace {

// Byte i is (i * 31 + 7) mod 256: every byte value, more than one table pass.
Bytes pattern(std::size_t n) {
  Bytes b(n);
  // The cast keeps the low eight bits: i = 8 gives 255 and i = 9 gives 286, stored as 30. As 31 is
  // odd, 256 bytes in a row hold no value twice.
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return b;
}

TEST(Crc32, MatchesZlib) {
  // /usr/bin/python3: hex(zlib.crc32(text)).
  struct Case {
    std::string text;
    std::uint32_t crc;
  };
  const Case cases[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const Case& c : cases) EXPECT_EQ(crc32::of(as_bytes(c.text)), c.crc) << c.text;

  // zlib.crc32(pattern(n)).
  struct PatternCase {
    std::size_t n;
    std::uint32_t crc;
  };
  constexpr PatternCase kPatterns[] = {
      {1, 0x4C667A2Eu}, {255, 0x50A22B05u}, {256, 0x0CE9D363u}, {1000, 0x8902161Eu}};
  for (const PatternCase& c : kPatterns) EXPECT_EQ(crc32::of(pattern(c.n)), c.crc) << c.n;
}

}  // namespace
}  // namespace solvenby
