#include "wallet_core/keys/recovery_phrase.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/hex.h"
#include "wallet_core/keys/bip39_english.h"
#include "wallet_core/testing/run_python.h"
#include "wallet_core/text/unicode_text.h"

namespace solvenby {
namespace {

using test::run_python;
using test::split_lines;
using test::split_on;

std::string join(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

std::string repeat(const std::string& word, int n, const std::string& sep = " ") {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? sep : "") + word;
  return out;
}

RecoveryPhrase must_parse(const std::string& text) {
  auto r = recovery_phrase::parse(text);
  EXPECT_TRUE(r.has_value()) << text << ": " << (r ? "" : r.error().message());
  return r ? *r : RecoveryPhrase{};
}

const std::string kAbandon12 = repeat("abandon", 11) + " about";

// The standard's English vectors: entropy -> words -> seed under "TREZOR".
TEST(RecoveryPhrase, PublishedVectors) {
  std::ifstream in(SOLVENBY_TEST_DATA "/bip39_english_trezor.txt");
  ASSERT_TRUE(in);
  int checked = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const auto f = split_on(line, '|');
    ASSERT_EQ(f.size(), 3u);
    const Bytes entropy = *hex::decode(f[0]);
    const auto made = recovery_phrase::from_entropy(entropy);
    if (entropy.size() == 24) {
      // 18 words: valid for the standard, refused here.
      EXPECT_FALSE(made);
      auto r = recovery_phrase::parse(f[1]);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, PhraseError::Kind::WordCount);
      EXPECT_EQ(r.error().count, 18u);
      continue;
    }
    ASSERT_TRUE(made) << f[0];
    EXPECT_EQ(join(recovery_phrase::words(*made)), f[1]);
    const RecoveryPhrase parsed = must_parse(f[1]);
    EXPECT_EQ(parsed, *made);
    EXPECT_EQ(hex::encode(recovery_phrase::entropy(parsed).view()), f[0]);
    EXPECT_EQ(hex::encode(recovery_phrase::detail::bip39_seed(parsed, "TREZOR").view()), f[2]);
    ++checked;
  }
  EXPECT_EQ(checked, 16);
}

// Random entropies checked against Debian's python3-mnemonic, with the
// wallet's empty passphrase.
TEST(RecoveryPhrase, MatchesPythonMnemonicWithEmptyPassphrase) {
  const std::string out = run_python(R"(
import os
from mnemonic import Mnemonic
m = Mnemonic("english")
for n in [16] * 6 + [32] * 6:
    e = os.urandom(n)
    w = m.to_mnemonic(e)
    print(e.hex() + "|" + w + "|" + Mnemonic.to_seed(w, "").hex())
)");
  const auto lines = split_lines(out);
  ASSERT_EQ(lines.size(), 12u);
  for (const auto& line : lines) {
    const auto f = split_on(line, '|');
    ASSERT_EQ(f.size(), 3u);
    const auto phrase = recovery_phrase::from_entropy(*hex::decode(f[0]));
    ASSERT_TRUE(phrase);
    EXPECT_EQ(join(recovery_phrase::words(*phrase)), f[1]);
    EXPECT_EQ(must_parse(f[1]), *phrase);
    EXPECT_EQ(hex::encode(recovery_phrase::seed(*phrase).view()), f[2]);
  }
}

TEST(RecoveryPhrase, WordListIsTheDebianOne) {
  std::ifstream in("/usr/lib/python3/dist-packages/mnemonic/wordlist/english.txt");
  ASSERT_TRUE(in) << "python3-mnemonic is not installed";
  std::size_t i = 0;
  for (std::string w; std::getline(in, w) && i < 2048; ++i) EXPECT_EQ(bip39::kEnglish[i], w);
  EXPECT_EQ(i, 2048u);
}

TEST(RecoveryPhrase, WordCountIsCheckedFirst) {
  struct Case {
    std::string text;
    std::size_t count;
  };
  const std::vector<Case> cases = {
      {"", 0},
      {"   \n\t \r\n ", 0},
      {"\xC2\xA0\xE3\x80\x80", 0},  // no-break space, ideographic space
      {repeat("abandon", 23), 23},
      {repeat("abandon", 25), 25},
      // 15 and 18 words that are valid for the standard.
      {repeat("abandon", 14) + " address", 15},
      {repeat("abandon", 17) + " agent", 18},
      // Unknown words are not looked up before the count.
      {repeat("notaword", 11), 11},
  };
  for (const auto& c : cases) {
    auto r = recovery_phrase::parse(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().kind, PhraseError::Kind::WordCount);
    EXPECT_EQ(r.error().count, c.count);
    EXPECT_EQ(r.error().message(),
              "a recovery phrase has 12 or 24 words; this one has " + std::to_string(c.count));
  }
}

TEST(RecoveryPhrase, CaseAndWhiteSpaceDoNotMatter) {
  const RecoveryPhrase plain = must_parse(kAbandon12);
  const std::vector<std::string> variants = {
      repeat("ABANDON", 11) + " ABOUT",
      repeat("aBaNdOn", 11) + " About",
      "\t\n " + repeat("abandon", 11, "\t") + "\r\nabout \n",
      repeat("abandon", 11, "\xC2\xA0") +
          "\xE2\x80\x83"
          "about",  // U+00A0, U+2003
      repeat("abandon", 11, "\xE3\x80\x80") +
          "\xE2\x80\xA8"
          "about",  // U+3000, U+2028
      repeat("abandon", 11, "\xC2\x85") +
          "\xE1\x9A\x80"
          "about",  // U+0085, U+1680
  };
  for (const auto& v : variants) EXPECT_EQ(must_parse(v), plain) << v;
}

TEST(RecoveryPhrase, UnknownWordIsNamedLowerCased) {
  struct Case {
    std::string text;
    std::string word;
  };
  const std::vector<Case> cases = {
      // A capital A-grave is lower-cased by Unicode rules, not left alone.
      {"\xC3\x80"
       "bandon " +
           repeat("abandon", 10) + " about",
       "\xC3\xA0"
       "bandon"},
      // Only the first of two unknown words is named.
      {repeat("abandon", 3) + " Wrongone " + repeat("abandon", 3) + " secondbad " +
           repeat("abandon", 3) + " about",
       "wrongone"},
      // Capital sigma at the end of a word takes its final form.
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3 " + repeat("abandon", 10) + " about",
       "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},
      // A bad byte is shown as U+FFFD, never passed on raw.
      {"ab\xFF"
       "andon " +
           repeat("abandon", 10) + " about",
       "ab\xEF\xBF\xBD"
       "andon"},
      // Prefixes and near-words are not words.
      {repeat("abandon", 11) + " abou", "abou"},
      {repeat("abandon", 11) + " zooo", "zooo"},
  };
  for (const auto& c : cases) {
    auto r = recovery_phrase::parse(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().kind, PhraseError::Kind::UnknownWord);
    EXPECT_EQ(r.error().word, c.word);
    EXPECT_EQ(r.error().message(),
              "\"" + c.word + "\" is not one of the recovery words. Check the spelling.");
  }
}

TEST(RecoveryPhrase, BadChecksum) {
  for (const std::string& text :
       {repeat("abandon", 12), repeat("zoo", 12), repeat("abandon", 24),
        // A valid phrase with two words swapped.
        std::string(
            "legal winner thank year wave sausage worth useful legal winner yellow thank")}) {
    auto r = recovery_phrase::parse(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().kind, PhraseError::Kind::BadChecksum);
    EXPECT_EQ(r.error().message(),
              "these words do not form a valid recovery phrase. Check their order and spelling.");
  }
}

TEST(RecoveryPhrase, TwelveWordsInTwentyFourSlots) {
  const RecoveryPhrase p = must_parse(kAbandon12);
  EXPECT_EQ(recovery_phrase::word_count(p), 12u);
  EXPECT_EQ(recovery_phrase::words(p).size(), 12u);
  for (std::size_t i = 12; i < 24; ++i) EXPECT_EQ(p.slots[i], RecoveryPhrase::kUnusedSlot);
  EXPECT_EQ(recovery_phrase::entropy(p).size(), 16u);

  const RecoveryPhrase q = must_parse(repeat("abandon", 23) + " art");
  EXPECT_EQ(recovery_phrase::word_count(q), 24u);
  EXPECT_EQ(recovery_phrase::words(q).size(), 24u);
  EXPECT_EQ(recovery_phrase::entropy(q).size(), 32u);
}

TEST(RecoveryPhrase, EntropyOfOtherLengthsMakesNoPhrase) {
  for (std::size_t n : {0u, 1u, 15u, 17u, 20u, 24u, 28u, 31u, 33u, 64u})
    EXPECT_FALSE(recovery_phrase::from_entropy(Bytes(n, 0x5a))) << n;
}

TEST(RecoveryPhrase, FindWords) {
  // "zoo" at 0..10, then "wrong".
  const RecoveryPhrase zoo = must_parse(repeat("zoo", 11) + " wrong");
  using Answers = std::vector<std::pair<std::size_t, std::string>>;
  struct Case {
    Answers answers;
    bool expected;
  };
  const std::vector<Case> cases = {
      {{}, false},
      {{{0, "zoo"}}, true},
      {{{0, " Zoo "}}, true},
      {{{3, "\tZOO\xC2\xA0"}}, true},
      {{{11, "WRONG"}, {0, "zoo"}}, true},
      {{{12, "zoo"}}, false},  // past the word count of 12
      {{{23, "zoo"}}, false},
      {{{0, "zoom"}}, false},
      {{{0, "zo"}}, false},
      {{{0, "z oo"}}, false},
      {{{0, "zoo"}, {11, "zoo"}}, false},  // the second answer is wrong
      {{{0, "zoo"}, {12, "zoo"}}, false},
      {{{0, "\xC5\xBAoo"}}, false},  // z-acute is no ASCII letter to fold
  };
  for (const auto& c : cases) {
    std::string desc;
    for (const auto& [pos, text] : c.answers) desc += std::to_string(pos) + "=" + text + ";";
    EXPECT_EQ(recovery_phrase::find_words(zoo, c.answers), c.expected) << desc;
  }
}

TEST(RecoveryPhrase, WipeZeroesAllSlots) {
  RecoveryPhrase p = must_parse(repeat("zoo", 11) + " wrong");
  recovery_phrase::wipe(p);
  for (std::uint16_t s : p.slots) EXPECT_EQ(s, 0);
  EXPECT_EQ(recovery_phrase::word_count(p), 24u);
  EXPECT_EQ(recovery_phrase::words(p), std::vector<std::string>(24, "abandon"));
}

// Lower-casing follows Python's str.lower() (full mappings and the final
// sigma), and splitting follows the White_Space set.
TEST(UnicodeText, LowerCaseMatchesPython) {
  const std::string out = run_python(R"(
import sys
for cp in range(0x110000):
    if 0xD800 <= cp <= 0xDFFF or cp == 0x3A3:
        continue
    low = chr(cp).lower()
    if low != chr(cp):
        print("%X %s" % (cp, low.encode().hex()))
)");
  std::size_t seen = 0;
  std::vector<bool> changes(0x110000, false);
  for (const auto& line : split_lines(out)) {
    const auto f = split_on(line, ' ');
    ASSERT_EQ(f.size(), 2u);
    const char32_t cp = static_cast<char32_t>(std::stoul(f[0], nullptr, 16));
    changes[cp] = true;
    std::string in;
    // Encode cp as UTF-8 through the inverse of the expected output.
    if (cp < 0x80) {
      in = std::string(1, static_cast<char>(cp));
    } else if (cp < 0x800) {
      in = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    } else if (cp < 0x10000) {
      in = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
            static_cast<char>(0x80 | (cp & 0x3F))};
    } else {
      in = {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
            static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    }
    const std::string low = unicode::to_lower(in);
    EXPECT_EQ(hex::encode(as_bytes(low)), f[1]) << line;
    ++seen;
  }
  EXPECT_GT(seen, 1000u);
  EXPECT_EQ(unicode::to_lower("\xC4\xB0"), "i\xCC\x87");  // U+0130 becomes two characters
}

TEST(UnicodeText, FinalSigmaMatchesPython) {
  const std::vector<std::string> texts = {
      "\xCE\xA3",                   // alone: not final
      "\xCE\x91\xCE\xA3",           // after a letter, at the end
      "\xCE\x91\xCE\xA3\xCE\x91",   // inside a word
      "\xCE\x91\xCE\xA3'",          // an apostrophe is case-ignorable
      "\xCE\x91'\xCE\xA3",          // ...before it too
      "\xCE\x91\xCE\xA3'\xCE\x91",  // ignorable then a letter: not final
      "1\xCE\xA3",                  // a digit is not cased
      "A\xCC\x81\xCE\xA3",          // a combining accent is skipped
      "\xCE\xA3\xCE\xA3\xCE\xA3",
  };
  std::string script = "import sys\nfor t in [";
  for (const auto& t : texts) script += "bytes.fromhex('" + hex::encode(as_bytes(t)) + "'),";
  script += "]:\n    print(t.decode().lower().encode().hex())\n";
  const auto lines = split_lines(run_python(script));
  ASSERT_EQ(lines.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i)
    EXPECT_EQ(hex::encode(as_bytes(unicode::to_lower(texts[i]))), lines[i]) << i;
}

// The tables follow the system's Unicode database (15.0), which knows
// letters Python's own (14.0) does not: U+1DF25, a Latin small letter new in
// 15.0, is cased, so a sigma before it is not final.
TEST(UnicodeText, FinalSigmaFollowsTheUnicodeDatabase) {
  EXPECT_EQ(unicode::to_lower("\xCE\x91\xCE\xA3\xF0\x9D\xBC\xA5"),
            "\xCE\xB1\xCF\x83\xF0\x9D\xBC\xA5");
  EXPECT_EQ(unicode::to_lower("\xCE\x91\xCE\xA3!"), "\xCE\xB1\xCF\x82!");
}

TEST(UnicodeText, SplitAndTrim) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(unicode::split_white_space(""), V{});
  EXPECT_EQ(unicode::split_white_space(" \t\v\f\r\n"), V{});
  EXPECT_EQ(unicode::split_white_space("a\xE2\x80\x8A"
                                       "b\xE2\x80\xAF"
                                       "c\xE2\x81\x9F"
                                       "d"),
            (V{"a", "b", "c", "d"}));
  // Zero-width space (U+200B) is not white space.
  EXPECT_EQ(unicode::split_white_space("a\xE2\x80\x8B"
                                       "b"),
            V{"a\xE2\x80\x8B"
              "b"});
  EXPECT_EQ(unicode::trim_white_space("\xE2\x80\xA9 x y\xC2\xA0"), "x y");
  EXPECT_EQ(unicode::trim_white_space(" \n"), "");
  // Truncated sequences are not white space and do not read past the end.
  EXPECT_EQ(unicode::split_white_space("a \xE3\x80"), (V{"a", "\xE3\x80"}));
}

}  // namespace
}  // namespace solvenby
