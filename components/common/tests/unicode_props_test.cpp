#include "common/unicode_props.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace solvenby {
namespace {

TEST(UnicodeProps, TablesComeFromTheSystemDatabase) {
  std::ifstream in("/usr/share/unicode/PropList.txt");
  std::string first;
  ASSERT_TRUE(std::getline(in, first)) << "unicode-data is not installed";
  EXPECT_EQ(first, "# PropList-" + std::string(unicode::database_version()) + ".txt");
}

TEST(UnicodeProps, KnownFacts) {
  std::size_t white = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) white += unicode::is_white_space(c);
  EXPECT_EQ(white, 25u);
  EXPECT_TRUE(unicode::is_white_space(0x3000));
  EXPECT_TRUE(unicode::is_white_space(0x85));
  EXPECT_FALSE(unicode::is_white_space(0x200B));  // zero width space
  EXPECT_FALSE(unicode::is_white_space(0x180E));  // no longer since Unicode 6.3
  EXPECT_FALSE(unicode::is_white_space(0x110000));

  EXPECT_TRUE(unicode::is_alphabetic(0x0345));  // a mark, yet Alphabetic
  EXPECT_TRUE(unicode::is_alphabetic(0x4E2D));
  EXPECT_FALSE(unicode::is_alphabetic(U'7'));
  EXPECT_TRUE(unicode::is_number(0x0663));  // Nd
  EXPECT_TRUE(unicode::is_number(0x2167));  // Nl
  EXPECT_TRUE(unicode::is_number(0x00BD));  // No
  EXPECT_FALSE(unicode::is_number(U'x'));
  EXPECT_TRUE(unicode::is_cased(0x1DF25));  // a Latin small letter new in Unicode 15
  EXPECT_FALSE(unicode::is_cased(U'1'));
  EXPECT_TRUE(unicode::is_case_ignorable(U'\''));
  EXPECT_TRUE(unicode::is_case_ignorable(0x0301));
  EXPECT_FALSE(unicode::is_case_ignorable(U'a'));

  EXPECT_EQ(unicode::lower_mapping(U'A'), U"a");
  EXPECT_EQ(unicode::lower_mapping(0x0130), U"i\u0307");  // SpecialCasing, unconditional
  EXPECT_EQ(unicode::lower_mapping(0x03A3), U"\u03C3");   // the final form is left to context
  EXPECT_EQ(unicode::lower_mapping(0x1E9E), U"\u00DF");
  EXPECT_TRUE(unicode::lower_mapping(U'a').empty());
  EXPECT_TRUE(unicode::lower_mapping(0x00DF).empty());
  EXPECT_TRUE(unicode::lower_mapping(0x10FFFF).empty());
}

TEST(UnicodeProps, TrimWhiteSpace) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {" \t\n", ""},
      {"\xE3\x80\x80 x y\xC2\xA0\xE2\x80\xA9", "x y"},
      {"\xE2\x80\x8B"
       "a ",
       "\xE2\x80\x8B"
       "a"},                            // U+200B stays
      {" \x80 a \xC2", "\x80 a \xC2"},  // malformed bytes stop the trim
      {"\xE2\x80 ", "\xE2\x80"},        // as does a cut-short space
  };
  for (const auto& c : cases) EXPECT_EQ(unicode::trim_white_space(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace solvenby
