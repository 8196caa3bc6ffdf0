#include "wire/text.h"

#include <gtest/gtest.h>

#include <string>

namespace solvenby {
namespace {

TEST(TextUtf8, StrictStepping) {
  struct Case {
    std::string bytes;
    bool ok;
  } cases[] = {
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},  // 1-, 2-, 3- and 4-byte forms
      {"\xC0\xAF", false},                              // overlong '/'
      {"\xE0\x80\xAF", false},                          // overlong, three bytes
      {"\xED\xA0\x80", false},                          // surrogate U+D800
      {"\xF4\x90\x80\x80", false},                      // above U+10FFFF
      {"\xE2\x82", false},                              // truncated
      {"\x80", false},                                  // lone continuation
      {"\xF8\x88\x80\x80\x80", false},                  // five-byte form
  };
  for (const auto& c : cases) EXPECT_EQ(text::valid_utf8(c.bytes), c.ok) << c.bytes.size();

  std::string s = "\xE2\x82\xAC!";
  std::size_t pos = 0;
  EXPECT_EQ(text::next_scalar(s, pos), U'\u20AC');
  EXPECT_EQ(pos, 3u);
  std::string bad = "\xE2\x82";
  pos = 0;
  EXPECT_FALSE(text::next_scalar(bad, pos));
  EXPECT_EQ(pos, 0u);
}

TEST(TextTrim, UnicodeWhiteSpaceAtEnds) {
  // U+3000 ideographic space, U+00A0 no-break space, U+2009 thin space.
  const std::string ws = " \t\n\xE3\x80\x80\xC2\xA0\xE2\x80\x89";
  EXPECT_EQ(text::trim_end("  word" + ws), "  word");
  EXPECT_EQ(text::trim_start(ws + "word  "), "word  ");
  EXPECT_EQ(text::trim(ws + "a b" + ws), "a b");
  EXPECT_EQ(text::trim(ws), "");
  // U+200B zero-width space is not White_Space, so it stays.
  EXPECT_EQ(text::trim_end("a\xE2\x80\x8B "), "a\xE2\x80\x8B");
  // Trimming stops at a malformed tail rather than cutting into it.
  EXPECT_EQ(text::trim_end("a \x80 "), "a \x80");
}

}  // namespace
}  // namespace solvenby
