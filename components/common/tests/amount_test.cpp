/*
 * Checks the amount functions through tables of input and expected result: text to units and back,
 * the byte form, and the scaled multiplications. Each test stands alone, and the two white space
 * tests share one helper that tries nearly every code point against a set of trimmed ones. The
 * limits matter most here: the supply cap, 64 and 128 bits, the digit counts, and the step where a
 * result stops fitting. A refusal is an empty optional, so a wrapped or clamped number in its
 * place fails the comparison.
 */
#include "common/amount.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "common/testing/outside_program.h"

namespace solvenby {
namespace {

using amount::U128;

constexpr std::uint64_t kU64Max = ~std::uint64_t{0};
constexpr U128 kU128Max = ~U128{0};

// The cast has to come before the shift, since shifting a 64-bit value by 64 is undefined. The
// shift binds tighter than the bitwise or, so u128(1, 5) is 2^64 + 5.
constexpr U128 u128(std::uint64_t hi, std::uint64_t lo) {
  return static_cast<U128>(hi) << 64 | lo;
}

// One whole coin is 100,000,000 units, so "12.5" gives 1,250,000,000. Digits may be missing on one
// side of the dot, and leading zeros do not count towards any length limit.
TEST(Amount, ParseAccepts) {
  struct Case {
    const char* text;
    Amount units;
  } cases[] = {
      {"1", 100'000'000},
      {"0.00000001", 1},
      {"  12.5\n", 1'250'000'000},
      {".5", 50'000'000},
      {"5.", 500'000'000},
      {"0", 0},
      {"0.0", 0},
      {"007.10", 710'000'000},
      {"000000000000000000000000000001", 100'000'000},  // leading zeros past 20 digits
      {"21000000", 2'100'000'000'000'000},
      {"20999999.99999999", 2'099'999'999'999'999},
      {"21000000.00000000", 2'100'000'000'000'000},
      {"\t\v\f\r 3 \r\n", 300'000'000},
  };
  for (const Case& c : cases) {
    auto v = amount::parse_amount(c.text);
    // Ends the test on a refusal, so the empty optional is never dereferenced below; the rows
    // after it are then not tried.
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(*v, c.units) << c.text;
  }
}

// The overflow rows need an explicit check, not only the cap: 184467440737.09551616 comes to
// exactly 2^64 units, and a wrapped sum would be 0, which is under the cap.
TEST(Amount, ParseRefuses) {
  for (const char* text : {
           "0.000000001",  // 9 decimals
           "+1",
           "-1",
           "1,000",
           "1e3",
           "1.2.3",
           "",
           ".",
           "   ",
           "..",
           "1 000",
           "1. 5",
           "0x10",
           "1_0",
           "٣",                  // an Arabic-Indic digit is no ASCII digit
           "21000000.00000001",  // above the supply cap
           "21000001",
           "18446744073709551616",   // u64 overflow of the integer part
           "184467440737.09551616",  // units fit, adding the fraction overflows u64
           "18446744073709551615",
           "1\xE2\x80\x8B",  // U+200B ZERO WIDTH SPACE is no White_Space
           "\xEF\xBB\xBF"
           "1",  // nor is U+FEFF
           "\xE1\xA0\x8E"
           "1",      // nor U+180E (since Unicode 6.3)
           "1\x80",  // a broken UTF-8 tail
           "\xC2"
           "1",
       }) {
    EXPECT_FALSE(amount::parse_amount(text)) << text;
  }
  // The length is given because a plain C string would end at the zero byte and read as "1", which
  // is accepted.
  EXPECT_FALSE(amount::parse_amount(std::string_view("1\0", 2)));
}

// Every code point that has the White_Space property, as UTF-8, next to the
// rest of the code points: only the former may be trimmed.
std::string utf8(char32_t cp) {
  // The value is not checked: a surrogate would come out as three bytes that are not valid UTF-8,
  // so the caller must leave those out.
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // U+0085 becomes C2 85: the top bits, 2, go in the lead byte and the low six, 5, in the tail
    // byte.
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+2003 becomes E2 80 83.
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

// The set must hold the exact code points to be trimmed: one too many or one too few both fail,
// with the code point printed in hex.
void check_trimming_exactly(const std::set<char32_t>& white_space) {
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;  // surrogates are not UTF-8
    std::string ws = utf8(cp);
    bool is_ws = white_space.count(cp) != 0;
    // Twice in front, so that trimming only a single leading character would show.
    auto lead = amount::parse_amount(ws + ws + "2.5");
    auto trail = amount::parse_amount("2.5" + ws);
    if (is_ws) {
      EXPECT_EQ(lead, std::optional<Amount>(250'000'000))
          << std::hex << static_cast<std::uint32_t>(cp);
      EXPECT_EQ(trail, std::optional<Amount>(250'000'000))
          << std::hex << static_cast<std::uint32_t>(cp);
    } else if (cp < '0' || cp > '9') {
      // ASCII digits are left out because they make another valid number: '1' gives "112.5" and
      // "2.51".
      EXPECT_FALSE(lead) << std::hex << static_cast<std::uint32_t>(cp);
      EXPECT_FALSE(trail) << std::hex << static_cast<std::uint32_t>(cp);
    }
  }
}

// Nine single code points, five from U+0009 and eleven from U+2000 make 25, the count the test on
// the system's file asserts.
TEST(Amount, TrimsExactlyUnicodeWhiteSpace) {
  // PropList.txt, property White_Space.
  std::set<char32_t> ws = {0x20, 0x85, 0xA0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t c = 0x09; c <= 0x0D; ++c) ws.insert(c);
  for (char32_t c = 0x2000; c <= 0x200A; ++c) ws.insert(c);
  check_trimming_exactly(ws);
}

// The same against the system's Unicode database (Debian's unicode-data),
// so a list typed by hand cannot hide a missing code point.
TEST(Amount, TrimsWhiteSpaceOfSystemUnicodeData) {
  std::ifstream in("/usr/share/unicode/PropList.txt");
  SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(in.is_open(), "unicode-data is not installed");
  std::set<char32_t> ws;
  std::string line;
  while (std::getline(in, line)) {
    auto semi = line.find(';');
    if (semi == std::string::npos || line[0] == '#') continue;
    // Reading one word drops the padding and the remark after the property's name.
    std::istringstream prop(line.substr(semi + 1));
    std::string name;
    prop >> name;
    if (name != "White_Space") continue;
    // The code point field ends at its padding or the semicolon: "0009..000D    ; White_Space"
    // leaves "0009..000D". A single code point has no dots, and then lo and hi are the same.
    std::string range = line.substr(0, line.find_first_of(" ;"));
    auto dots = range.find("..");
    char32_t lo = static_cast<char32_t>(std::stoul(range.substr(0, dots), nullptr, 16));
    char32_t hi = dots == std::string::npos
                      ? lo
                      : static_cast<char32_t>(std::stoul(range.substr(dots + 2), nullptr, 16));
    for (char32_t c = lo; c <= hi; ++c) ws.insert(c);
  }
  // Stops before the long loop when the file was read wrongly or its set has changed; an empty set
  // would otherwise fail on each white space character.
  ASSERT_EQ(ws.size(), 25u);
  check_trimming_exactly(ws);
}

// The short form drops trailing zeros, and the dot with them; the display form keeps all eight
// decimals and the unit.
TEST(Amount, FormatAndDisplay) {
  struct Case {
    Amount units;
    const char* short_text;
    const char* display;
  } cases[] = {
      {150'000'000, "1.5", "1.50000000 SLVB"},
      {100'000'000, "1", "1.00000000 SLVB"},
      {1, "0.00000001", "0.00000001 SLVB"},
      {0, "0", "0.00000000 SLVB"},
      {1'000'000'010, "10.0000001", "10.00000010 SLVB"},
      {amount::kMaxSupply, "21000000", "21000000.00000000 SLVB"},
      {kU64Max, "184467440737.09551615", "184467440737.09551615 SLVB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(amount::format_amount(c.units), c.short_text);
    EXPECT_EQ(amount::display(c.units), c.display);
    // The largest 64-bit value can be formatted but is above the cap, so parsing would refuse it.
    if (c.units <= amount::kMaxSupply) {
      EXPECT_EQ(amount::parse_amount(amount::format_amount(c.units)), c.units);
    }
  }
}

// Eight bytes, lowest first; seven bytes are too few to decode.
TEST(Amount, BinaryForm) {
  codec::Writer w;
  amount::encode(w, 0x0102030405060708);
  EXPECT_EQ(w.bytes(), (Bytes{8, 7, 6, 5, 4, 3, 2, 1}));
  codec::Reader r(w.view());
  EXPECT_EQ(amount::decode(r), Decoded<Amount>(0x0102030405060708));
  Bytes seven(7, 0xff);
  codec::Reader short_r(seven);
  EXPECT_EQ(amount::decode(short_r).error(), DecodeError::unexpected_end());
}

// Rounds down, and gives nothing for a zero divisor or a quotient past 64 bits.
TEST(Amount, MulDiv) {
  struct Case {
    std::uint64_t a, b, c;
    std::optional<std::uint64_t> want;
  } cases[] = {
      {kU64Max, 2, 2, kU64Max},  // the 128-bit intermediate holds the product
      {5, 3, 0, std::nullopt},
      {kU64Max, 3, 2, std::nullopt},
      {499'429'223, 70, 100, 349'600'456},  // floor(349600456.1)
      {499'429'223, 5, 1000, 2'497'146},
      {kU64Max, kU64Max, kU64Max, kU64Max},
      {0, kU64Max, 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(amount::mul_div(c.a, c.b, c.c), c.want) << c.a << " " << c.b;
}

TEST(Amount, MulDiv128) {
  // Expected values from /usr/bin/python3 integers: a * b // c and -(-a * b // c),
  // written as nothing where they exceed 2^128 - 1.
  const U128 big = u128(0x1234567890abcdef, 0xfedcba0987654321);
  const U128 b7 = u128(0x4924924924924924, 0x9249249249249249);   // (2^129 - 1) / 7 exactly
  const U128 r35 = u128(0x4ccccccccccccccc, 0xcccccccccccccccc);  // 3 * 2^127 // 5
  // The two results differ only when there is a remainder. With n for big, n * n is (n + 1)(n - 1)
  // + 1, so dividing by n + 1 gives n - 1 rounded down and n rounded up. A quotient can fit
  // rounded down and not rounded up, as in the b7 row.
  struct Case {
    U128 a, b, c;
    std::optional<U128> floor, ceil;
  } cases[] = {
      {10, 1, 3, 3, 4},
      {9, 1, 3, 3, 3},
      {5, 3, 0, std::nullopt, std::nullopt},
      {kU128Max, kU128Max, kU128Max, kU128Max, kU128Max},
      {kU128Max, 2, 2, kU128Max, kU128Max},
      {kU128Max, 3, 2, std::nullopt, std::nullopt},
      {kU128Max, kU128Max, kU128Max - 1, std::nullopt, std::nullopt},  // floor is 2^128
      {big, big, big + 1, big - 1, big},
      {0, kU128Max, 7, 0, 0},
      {7, b7, 2, kU128Max, std::nullopt},  // floor 2^128 - 1 with remainder 1
      {kU128Max, kU128Max - 1, kU128Max, kU128Max - 1, kU128Max - 1},
      {static_cast<U128>(1) << 127, 3, 5, r35, r35 + 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(amount::mul_div_u128(c.a, c.b, c.c), c.floor);
    EXPECT_EQ(amount::mul_div_ceil_u128(c.a, c.b, c.c), c.ceil);
  }
}

TEST(Amount, SaturatingMul128) {
  const U128 one = 1;
  EXPECT_EQ(amount::saturating_mul_u128(kU128Max, 2), kU128Max);
  EXPECT_EQ(amount::saturating_mul_u128(kU128Max, 1), kU128Max);
  EXPECT_EQ(amount::saturating_mul_u128(one << 64, one << 63), one << 127);
  // The product is 2^128, which plain 128-bit arithmetic would wrap to 0.
  EXPECT_EQ(amount::saturating_mul_u128(one << 64, one << 64), kU128Max);
  EXPECT_EQ(amount::saturating_mul_u128(0, kU128Max), 0u);
}


// Amounts of other assets: the text forms at any number of decimals.
TEST(Amount, FormatUnits) {
  // The largest value has 39 digits, so 38 decimals leave one before the dot and 18 leave 21, more
  // than parse_units takes back.
  const U128 e18 = static_cast<U128>(1'000'000'000'000'000'000ULL);
  struct Case {
    U128 value;
    unsigned decimals;
    const char* text;
  };
  const Case cases[] = {
      {0, 18, "0"},
      {e18 * 3 / 2, 18, "1.5"},
      {5, 18, "0.000000000000000005"},
      {2'000'000, 6, "2"},
      {1'230'000, 6, "1.23"},
      {12345, 0, "12345"},
      {30, 4, "0.003"},
      {~U128{0}, 18, "340282366920938463463.374607431768211455"},
      {~U128{0}, 38, "3.40282366920938463463374607431768211455"},
  };
  for (const Case& c : cases) EXPECT_EQ(amount::format_units(c.value, c.decimals), c.text) << c.text;
}

// The rules part on two points: market takes zero and one leading plus, coin refuses both. "+7" at
// 2 decimals is 700 units.
TEST(Amount, ParseUnitsUnderBothRules) {
  using amount::UnitsRule;
  struct Case {
    const char* text;
    unsigned decimals;
    std::optional<U128> coin;    // nothing: refused
    std::optional<U128> market;
  };
  const std::optional<U128> no;
  const Case cases[] = {
      {"0.05", 9, 50'000'000, 50'000'000},
      {" 1.5\t", 9, 1'500'000'000, 1'500'000'000},
      {".5", 9, 500'000'000, 500'000'000},
      {"5.", 9, 5'000'000'000, 5'000'000'000},
      {"0", 9, no, 0},
      {"0.000", 9, no, 0},
      {"+7", 2, no, 700},
      {"+", 2, no, no},
      {"+.", 2, no, no},
      {"++1", 2, no, no},
      {"-1", 2, no, no},
      {"", 2, no, no},
      {".", 2, no, no},
      {"1e3", 2, no, no},
      {"1,5", 2, no, no},
      {"1 5", 2, no, no},
      {"1.2.3", 2, no, no},
      {"0.0000000001", 9, no, no},  // ten fraction digits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(amount::parse_units(c.text, c.decimals, UnitsRule::coin), c.coin) << c.text;
    EXPECT_EQ(amount::parse_units(c.text, c.decimals, UnitsRule::market), c.market) << c.text;
  }
  // At most 20 integer digits; a value past 128 bits is refused.
  const U128 twenty = static_cast<U128>(12345678901234567890ULL);
  EXPECT_EQ(amount::parse_units("12345678901234567890", 6), twenty * 1'000'000);
  EXPECT_EQ(amount::parse_units("123456789012345678901", 6), std::nullopt);
  // This is 2^128 - 1 at 19 decimals, and the next line is one unit more. The integer part alone
  // is already past 64 bits.
  EXPECT_EQ(amount::parse_units("34028236692093846346.3374607431768211455", 19), ~U128{0});
  EXPECT_EQ(amount::parse_units("34028236692093846346.3374607431768211456", 19), std::nullopt);
  // Twenty digits are allowed, but scaling by 10^19 gives about 10^39, above the 128-bit limit of
  // about 3.4 * 10^38.
  EXPECT_EQ(amount::parse_units("99999999999999999999", 19), std::nullopt);
  // Back and forth gives the same value.
  for (U128 v : {U128{1}, U128{10}, U128{123'456'789}, twenty * 1'000'000 + 5}) {
    for (unsigned d : {0u, 6u, 8u, 12u, 18u}) {
      // Only the 26-digit value at 0 decimals is skipped; at 6 decimals it has exactly 20 integer
      // digits and is accepted.
      if (v > twenty && d < 6) continue;  // more than 20 integer digits
      EXPECT_EQ(amount::parse_units(amount::format_units(v, d), d), v);
    }
  }
}

}  // namespace
}  // namespace solvenby
