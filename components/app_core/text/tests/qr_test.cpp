// QR symbols at level M in the smallest version: the symbol sizes of texts
// at the byte capacities of versions 1, 2 and 40, the refusal past version
// 40, and the fixed patterns every symbol carries (finder patterns, timing
// rows, the dark module), which a matrix read with the wrong bit, turned or
// with a quiet zone would not show where they belong.
#include "app_core/text/qr.h"

#include <gtest/gtest.h>

#include <string>

namespace solvenby::app::qr {
namespace {

TEST(QrRender, SmallestVersionAtLevelM) {
  struct Case {
    std::size_t bytes;
    std::size_t width;  // 17 + 4 * version
  };
  // Byte-mode capacities at level M: version 1 holds 14 bytes, version 2
  // 26, version 40 2,331.
  const Case cases[] = {{0, 21}, {1, 21}, {14, 21}, {15, 25}, {26, 25}, {27, 29}, {2331, 177}};
  for (const Case& c : cases) {
    const auto m = render(std::string(c.bytes, 'q'));
    ASSERT_TRUE(m) << c.bytes << ": " << m.error();
    ASSERT_EQ(m->size(), c.width) << c.bytes;
    for (const auto& row : *m) ASSERT_EQ(row.size(), c.width) << c.bytes;
  }
}

TEST(QrRender, PastVersionFortyIsDataTooLong) {
  for (std::size_t bytes : {2332, 3000, 100'000}) {
    const auto m = render(std::string(bytes, 'q'));
    ASSERT_FALSE(m) << bytes;
    EXPECT_EQ(m.error(), contract::Message(kDataTooLongSaid)) << bytes;
  }
}

// A 7x7 finder pattern with its top-left module at (row, col): dark border,
// light ring, dark 3x3 centre.
void expect_finder(const Matrix& m, std::size_t row, std::size_t col) {
  for (std::size_t y = 0; y < 7; ++y)
    for (std::size_t x = 0; x < 7; ++x) {
      const bool ring = y == 1 || y == 5 || x == 1 || x == 5;
      const bool border = y == 0 || y == 6 || x == 0 || x == 6;
      EXPECT_EQ(m[row + y][col + x], border || !ring) << row + y << "," << col + x;
    }
}

TEST(QrRender, FixedPatternsSitWhereTheStandardPutsThem) {
  for (const std::string& text : {std::string("tslvb1qqq"), std::string(40, 'z')}) {
    const auto m = render(text);
    ASSERT_TRUE(m) << m.error();
    const std::size_t w = m->size();
    const std::size_t version = (w - 17) / 4;
    expect_finder(*m, 0, 0);
    expect_finder(*m, 0, w - 7);
    expect_finder(*m, w - 7, 0);
    // Light separators beside the top-left finder.
    for (std::size_t i = 0; i < 8; ++i) {
      EXPECT_FALSE((*m)[7][i]) << i;
      EXPECT_FALSE((*m)[i][7]) << i;
    }
    // Timing patterns on row 6 and column 6 between the finders.
    for (std::size_t i = 8; i < w - 8; ++i) {
      EXPECT_EQ((*m)[6][i], i % 2 == 0) << i;
      EXPECT_EQ((*m)[i][6], i % 2 == 0) << i;
    }
    // The dark module beside the bottom-left finder, not mirrored.
    EXPECT_TRUE((*m)[4 * version + 9][8]);
  }
}

TEST(QrRender, AnyBytesAreEncoded) {
  // NUL and bytes above 127 are data like any other; the empty text is an
  // empty symbol.
  const std::string with_nul("a\0b\xFF", 4);
  const auto binary = render(with_nul);
  const auto cut = render("a");
  ASSERT_TRUE(binary && cut);
  EXPECT_EQ(binary->size(), 21u);
  EXPECT_NE(*binary, *cut);
  const auto empty = render("");
  ASSERT_TRUE(empty);
  EXPECT_NE(*empty, *cut);
  // The same text always gives the same symbol.
  EXPECT_EQ(*render(with_nul), *binary);
}

}  // namespace
}  // namespace solvenby::app::qr
