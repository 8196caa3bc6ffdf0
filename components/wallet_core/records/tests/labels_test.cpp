/*
 * Checks how the labels functions clean user-typed text: names are normalized, checked for length
 * or clipped, and lock texts are reduced to 64 lower-case hex digits. Most tests run a table of
 * inputs, with a description for each row that is printed on failure. CheckName also compares its
 * results with normalize_name, so the rules set out in NormalForm carry over to it.
 */
#include "wallet_core/records/labels.h"

#include <gtest/gtest.h>

#include <string>

namespace solvenby {
namespace {

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(Labels, NormalForm) {
  struct Case {
    const char* what;
    std::string in;
    std::string want;
  };
  // Some literals are split because a \x escape takes in every hex digit that follows: "\x9fce"
  // would be read as one escape, and so would "\xffb". The 9 is the byte length of A, 01, l, 7f,
  // i, c2 9f, c, e. In the mark rows, only a new visible letter or a space starts the count of two
  // again; a hidden character between accents does not.
  const Case cases[] = {
      {"tab between padded words", "  Alice\t  Smith ", "Alice Smith"},
      {"line break separates", "Alice\nSmith", "Alice Smith"},
      {"zero-width space vanishes", "Al\u200bice", "Alice"},
      {"Unicode spaces separate", "Alice\u00a0\u3000Smith\u2028Jones", "Alice Smith Jones"},
      {"right-to-left override dropped", "\u202eecilA", "ecilA"},
      {"controls dropped",
       std::string("A\x01l\x7fi\xc2\x9f"
                   "ce",
                   9),
       "Alice"},
      {"tag characters dropped", "Bob\U000E0041\U000E007F", "Bob"},
      {"five accents cut to two", "a\u0301\u0301\u0301\u0301\u0301b", "a\u0301\u0301b"},
      {"hidden character keeps the mark count", "a\u0301\u200b\u0301\u0301", "a\u0301\u0301"},
      {"a letter restarts the count", "a\u0301\u0301\u0301e\u0301\u0301",
       "a\u0301\u0301e\u0301\u0301"},
      {"a space restarts the count", "a\u0301\u0301 \u0301", "a\u0301\u0301 \u0301"},
      {"grapheme joiner is hidden, not a capped mark", "a\u034f\u0301\u0301", "a\u0301\u0301"},
      {"hidden between spaces leaves one space", "a \u200b b", "a b"},
      {"ill-formed bytes become U+FFFD",
       "a\xff"
       "b",
       "a\ufffd"
       "b"},
      {"empty", "", ""},
  };
  // EXPECT carries on after a failure, so one run reports every broken row.
  for (const Case& c : cases) EXPECT_EQ(labels::normalize_name(c.in), c.want) << c.what;
}

// Each whitespace character becomes exactly one space and runs are not merged, so "\r\n" gives two
// spaces. This differs from normalize_name, which leaves a single space between words.
TEST(Labels, SpacesForWhitespace) {
  EXPECT_EQ(labels::spaces_for_whitespace("a\tb\r\nc\u0085d\u2009e\u200bf"),
            "a b  c d e\u200bf");  // zero-width space is not whitespace
}

// check_name has three outcomes in two layers: the outer result fails when the name is too long,
// and the inner optional is empty when no visible character is left. Length is measured after
// cleaning, so 45 typed characters with 5 spaces at the ends still pass as 40.
TEST(Labels, CheckName) {
  struct Case {
    const char* what;
    std::string in;
    enum { Name, NoName, TooLong } want;
  };
  const Case cases[] = {
      {"40 characters", std::string(40, 'x'), Case::Name},
      {"41 characters", std::string(41, 'x'), Case::TooLong},
      {"40 two-byte characters", repeat("\u00e9", 40), Case::Name},
      {"41 two-byte characters", repeat("\u00e9", 41), Case::TooLong},
      {"40 and 5 spaces at the ends", "   " + std::string(40, 'x') + "  ", Case::Name},
      {"hidden characters do not count", repeat("y\u200d", 40), Case::Name},
      {"only spaces", "     ", Case::NoName},
      {"only tabs and line breaks", "\t\t\n\r", Case::NoName},
      {"only invisible characters", "\u200b\u2060\ufeff\u202e", Case::NoName},
      {"empty", "", Case::NoName},
  };
  for (const Case& c : cases) {
    const auto got = labels::check_name(c.in);
    switch (c.want) {
      case Case::Name:
        // Both layers must hold a value before the double dereference below; ASSERT leaves the
        // test here otherwise.
        ASSERT_TRUE(got.has_value() && got->has_value()) << c.what;
        EXPECT_EQ(**got, labels::normalize_name(c.in)) << c.what;
        break;
      case Case::NoName:
        ASSERT_TRUE(got.has_value()) << c.what;
        EXPECT_FALSE(got->has_value()) << c.what;
        break;
      case Case::TooLong:
        ASSERT_FALSE(got.has_value()) << c.what;
        EXPECT_EQ(got.error().message(), "a name needs 1 to 40 characters");
        break;
    }
  }
}

TEST(Labels, ClipName) {
  std::string sixty;
  // Cycling through the alphabet makes neighbouring characters differ, so a clip that kept the
  // wrong part or length would show. The expected result ends at index 39, the letter n.
  for (int i = 0; i < 60; ++i) sixty.push_back(static_cast<char>('a' + i % 26));
  EXPECT_EQ(labels::clip_name(sixty), sixty.substr(0, 40));
  EXPECT_EQ(labels::clip_name("Eve\u202e lin\u202cda"), "Eve linda");
  EXPECT_EQ(labels::clip_name(repeat("\u00e9", 45)), repeat("\u00e9", 40));
  EXPECT_EQ(labels::clip_name("  short  name "), "short name");
}

TEST(Labels, ParseLockText) {
  const std::string lower = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
  std::string upper = lower;
  for (char& c : upper)
    if (c >= 'a') c = static_cast<char>(c - 32);
  struct Case {
    const char* what;
    std::string in;
    bool ok;
  };
  // The digits end at the first colon and the rest is ignored. The 0x, non-hex and inner-space
  // rows are all 64 characters long, so it is the wrong character that gets them refused, not the
  // length.
  const Case cases[] = {
      {"lower case", lower, true},
      {"upper case", upper, true},
      {"with an output index", upper + ":0", true},
      {"anything after the colon", lower + ":not a number: at all", true},
      {"spaces around", "  " + lower + "\t", true},
      {"spaces before the colon", " " + lower + " :7", true},
      {"63 digits", lower.substr(1), false},
      {"65 digits", lower + "0", false},
      {"0x prefix", "0x" + lower.substr(2), false},
      {"non-hex letter", lower.substr(1) + "g", false},
      {"empty", "", false},
      {"colon first", ":" + lower, false},
      {"inner space", lower.substr(0, 32) + " " + lower.substr(33), false},
  };
  for (const Case& c : cases) {
    const auto got = labels::parse_lock_text(c.in);
    EXPECT_EQ(got.has_value(), c.ok) << c.what;
    // Accepted text must come back in lower case whatever case was typed. The check on has_value
    // keeps a refused text from being dereferenced.
    if (got && c.ok) {
      EXPECT_EQ(*got, lower) << c.what;
    }
  }
}

}  // namespace
}  // namespace solvenby
