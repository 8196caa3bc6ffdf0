/*
 * Checks UTF-8 decoding, cutting and encoding against tables of byte strings and over the whole
 * range of scalar values. One rule ties the decoding calls together: a malformed spot costs
 * exactly one byte, which is replaced or dropped, and decoding resumes at the byte after it.
 */
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace solvenby {
namespace {

// E0 80 AF gives three replacements: E0 may not be followed by 80, and then 80 and AF are each a
// continuation without a lead.
TEST(Utf8, StrictDecodingOneBadByteAtATime) {
  struct Case {
    std::string bytes;
    std::u32string replaced;  // Malformed::Replace
    std::u32string dropped;   // Malformed::Drop
  } cases[] = {
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"a\u00E9\u20AC\U0001F600",
       U"a\u00E9\u20AC\U0001F600"},
      {"\xC0\xAF", U"\uFFFD\uFFFD", U""},                      // overlong '/'
      {"\xC1\xBF", U"\uFFFD\uFFFD", U""},                      // overlong, C1 lead
      {"\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD", U""},            // overlong, three bytes
      {"\xF0\x8F\xBF\xBF", U"\uFFFD\uFFFD\uFFFD\uFFFD", U""},  // overlong, four bytes
      {"\xED\xA0\x80x", U"\uFFFD\uFFFD\uFFFDx", U"x"},         // surrogate U+D800
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD", U""},  // above U+10FFFF
      {"\xF5\x80\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD", U""},  // F5 lead
      {"\xE2\x82", U"\uFFFD\uFFFD", U""},                      // cut short at the end
      {"\xE2\x82!", U"\uFFFD\uFFFD!", U"!"},                   // cut short by ASCII
      {"\xE2\xE2\x82\xAC", U"\uFFFD\u20AC", U"\u20AC"},        // resynchronises on the next lead
      {"\x80", U"\uFFFD", U""},                                // lone continuation
      {"\xFF\xFE", U"\uFFFD\uFFFD", U""},
      {"\xF4\x8F\xBF\xBF", U"\U0010FFFF", U"\U0010FFFF"},  // the last scalar value
      {"\xEF\xBF\xBD", U"\uFFFD", U"\uFFFD"},              // a real U+FFFD is well-formed
      {std::string("\0", 1), std::u32string(1, U'\0'), std::u32string(1, U'\0')},
  };
  for (const auto& c : cases) {
    // Each bad byte adds U+FFFD to one text and nothing to the other, so they are equal only for
    // well-formed input; a real U+FFFD appears in both.
    const bool valid = c.replaced == c.dropped;
    EXPECT_EQ(utf8::is_valid(c.bytes), valid) << c.bytes;
    EXPECT_EQ(utf8::decode(c.bytes, utf8::Malformed::Replace), c.replaced) << c.bytes;
    EXPECT_EQ(utf8::decode(c.bytes, utf8::Malformed::Drop), c.dropped) << c.bytes;
    EXPECT_EQ(utf8::count(c.bytes), c.replaced.size()) << c.bytes;
  }
}

TEST(Utf8, CutPointNeverSplitsACharacter) {
  // The literal is split because a hex escape takes every hex digit that follows, so "\xACa" would
  // be read as one escape.
  const std::string euro_then_a = "\xE2\x82\xAC" "a";  // U+20AC, then 'a'
  // A position inside a character moves back to its lead byte, and one past the end becomes the
  // size.
  struct Case {
    std::string text;
    std::size_t pos;
    std::size_t want;
  } cases[] = {
      {euro_then_a, 0, 0},
      {euro_then_a, 1, 0},  // inside the euro sign: back to its lead
      {euro_then_a, 2, 0},
      {euro_then_a, 3, 3},  // on 'a'
      {euro_then_a, 4, 4},  // the end
      {euro_then_a, 99, 4},
      {"\x80\x80", 1, 0},      // stray continuation bytes stop at 0
      {"a\xF0\x9F\x98\x80", 4, 1},
      {"", 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8::cut_point(c.text, c.pos), c.want) << c.pos;
}

TEST(Utf8, NextLeavesPositionOnFailure) {
  const std::string s = "\xE2\x82\xAC\xE2\x82";
  std::size_t pos = 0;
  EXPECT_EQ(utf8::next(s, pos), U'\u20AC');
  EXPECT_EQ(pos, 3u);
  // Failure looks the same for a cut-short character and for the end, and pos stays put, so a loop
  // over next() must handle both or it never ends.
  EXPECT_FALSE(utf8::next(s, pos));
  EXPECT_EQ(pos, 3u);
  pos = s.size();
  EXPECT_FALSE(utf8::next(s, pos));

  // step() reports the same bad byte with a size of 1, so a caller can still advance.
  const utf8::Step bad = utf8::step(s, 3);
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.c, utf8::kReplacement);
  EXPECT_EQ(bad.size, 1u);
}

TEST(Utf8, EveryScalarValueRoundTrips) {
  std::string all;
  std::u32string expected;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates are not scalar values and encode as U+FFFD, so they could not round trip.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::size_t before = all.size();
    utf8::append(all, c);
    ASSERT_EQ(all.size() - before, utf8::encoded_size(c)) << static_cast<std::uint32_t>(c);
    expected.push_back(c);
  }
  EXPECT_TRUE(utf8::is_valid(all));
  EXPECT_EQ(utf8::decode(all, utf8::Malformed::Replace), expected);
  EXPECT_EQ(utf8::encode(expected), all);
}

TEST(Utf8, NonScalarValuesEncodeAsReplacement) {
  for (char32_t c :
       {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}, char32_t{0xFFFFFFFF}}) {
    EXPECT_EQ(utf8::encode(std::u32string(1, c)), "\xEF\xBF\xBD") << static_cast<std::uint32_t>(c);
    EXPECT_EQ(utf8::encoded_size(c), 3u);
  }
}

}  // namespace
}  // namespace solvenby
