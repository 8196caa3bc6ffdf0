/*
 * Checks how typed text becomes a Solana key, or a refusal that names what it looks like instead.
 * The parse tests compare either the 32 bytes or the error kind, and use fmt() so that writing and
 * reading are held against each other. The curve tests hand built bytes straight to
 * sol::is_on_curve, because the parse itself accepts keys off the curve. The last tests pin the
 * error sentences and the prefix check for mistyped bech32 text.
 */
#include "sol/address.h"

#include <gtest/gtest.h>

#include <string>

#include "common/base58.h"
#include "common/hash256.h"
#include "consensus/primitives/address.h"
#include "consensus/primitives/segwit.h"

namespace solvenby {
namespace {

using Kind = SolAddressError::Kind;

std::string regtest_slvb_address() {
  Hash256 lock;
  lock.bytes.fill(0x42);
  return *address::encode("rslvb", lock);
}

const std::string kTbV0 = "tb1qw508d6qejxtdg4y5r3zarvary0c5xw7kxpjzsx";

std::string with_one_wrong_character(std::string text) {
  // Needs at least three characters. In kTbV0 the third from the end is 'z' and becomes 'q'; 'q'
  // and 'p' both belong to the bech32 alphabet, so it is the checksum that fails and not the
  // character set.
  text[text.size() - 3] = text[text.size() - 3] == 'q' ? 'p' : 'q';
  return text;
}

struct RefusalCase {
  const char* name;
  std::string text;
  Kind kind;
};

TEST(SolAddressParse, EachOtherCoinAndBadTextHasItsRefusal) {
  // Base58 reads each leading '1' as one zero byte, so 31 ones give 31 bytes and 44 ones give 44,
  // and neither is a 32-byte key. The text's length alone can't decide: a key may take 44
  // characters, but 44 times 'z' is 58^44 - 1, which is more than 32 bytes hold.
  const RefusalCase cases[] = {
      {"regtest SLVB address typed on the test network", regtest_slvb_address(), Kind::SlvbAddress},
      {"0x and 40 hex digits", "0x52908400098527886E0F7030069857D2E4169EE7", Kind::Ethereum},
      {"0X and anything", "0Xzz", Kind::Ethereum},
      {"bare 0x", "0x", Kind::Ethereum},
      {"version-0 address on tb", kTbV0, Kind::BitcoinLike},
      {"taproot address on bc", "bc1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vqzk5jj0",
       Kind::BitcoinLike},
      {"Litecoin test network segwit", *segwit::encode("tltc", 0, Bytes(20, 7)), Kind::BitcoinLike},
      {"tb address with one wrong character", with_one_wrong_character(kTbV0), Kind::Invalid},
      {"long segwit of another coin's prefix", *segwit::encode("xyz", 0, Bytes(32, 7)),
       Kind::Invalid},
      {"34-character legacy Bitcoin address", "1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2",
       Kind::BitcoinLike},
      {"45 base58 characters", std::string(45, 'z'), Kind::Invalid},
      {"44 ones: 44 zero bytes", std::string(44, '1'), Kind::Invalid},
      {"44 z: more than 32 bytes", std::string(44, 'z'), Kind::Invalid},
      {"character outside the alphabet", std::string(43, 'z') + "0", Kind::Invalid},
      {"31 ones: 31 bytes", std::string(31, '1'), Kind::Invalid},
      {"33 bytes", base58::encode(Bytes(33, 0x01)), Kind::Invalid},
      {"empty", "", Kind::Invalid},
      {"only white space", " \t\n", Kind::Invalid},
      {"inner space", "1111111111111111 1111111111111111", Kind::Invalid},
  };
  for (const RefusalCase& c : cases) {
    const Result<SolAddress, SolAddressError> got = sol::parse_address(c.text);
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error().kind, c.kind) << c.name;
  }
}

TEST(SolAddressParse, KeysReadBackToTheirBytesAfterTrimming) {
  SolAddress key;
  // Bytes 0xc0 to 0xdf all differ, so a swapped or lost byte shows in the comparison.
  for (std::size_t i = 0; i < 32; ++i) key.bytes[i] = static_cast<std::uint8_t>(0xc0 + i);
  const std::string text = key.fmt();
  EXPECT_EQ(base58::decode(text), Bytes(key.bytes.begin(), key.bytes.end()));

  // The no-break space U+00A0 and the ideographic space U+3000 show that trimming goes beyond
  // ASCII blanks.
  for (const std::string& typed :
       {text, "  " + text + " \t", "\u00a0" + text + "\u3000", "\n" + text + "\r\n"}) {
    const Result<SolAddress, SolAddressError> got = sol::parse_address(typed);
    ASSERT_TRUE(got.has_value()) << typed;
    EXPECT_EQ(*got, key);
  }
}

TEST(SolAddressParse, SystemProgramIsThirtyTwoOnesAndZeroBytes) {
  const Result<SolAddress, SolAddressError> got =
      sol::parse_address("11111111111111111111111111111111");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->bytes, SolKey32{});
  EXPECT_EQ(SolAddress{}.fmt(), "11111111111111111111111111111111");
}

TEST(SolAddressParse, ProgramDerivedAddressIsAcceptedThoughOffTheCurve) {
  // y = 2 has no x on the curve; the parse does not look.
  SolAddress off;
  off.bytes[0] = 2;
  // Guards the example itself: if these bytes were on the curve, the next line would prove nothing
  // about off-curve keys.
  ASSERT_FALSE(sol::is_on_curve(off.bytes));
  EXPECT_EQ(sol::parse_address(off.fmt()), off);
}

// The bytes are little-endian, so low is the least significant byte of y, while the highest bit of
// top is the sign of x: y_of(1, 0x80) is y = 1 with that bit set.
SolKey32 y_of(std::uint8_t low, std::uint8_t top) {
  SolKey32 k{};
  k[0] = low;
  k[31] = top;
  return k;
}

// p = 2^255 - 19 in little-endian bytes, plus `add` (no carry past byte 0).
SolKey32 p_plus(std::uint8_t add) {
  SolKey32 k;
  k.fill(0xff);
  // Holds for add up to 18, where 0xed + 18 is 0xff; p_plus(1) puts 0xee here.
  k[0] = static_cast<std::uint8_t>(0xed + add);
  k[31] = 0x7f;
  return k;
}

TEST(SolOnCurve, RfcDecodingRefusesNonCanonicalAndAcceptsSmallOrder) {
  const struct {
    const char* name;
    SolKey32 bytes;
    bool on;
  } cases[] = {
      {"identity (y = 1), small order", y_of(1, 0), true},
      {"y = -1, order 2",
       [] {
         SolKey32 k = p_plus(0);
         // 0xec is one less than the low byte of p, which makes y = p - 1, the same as -1.
         k[0] = 0xec;
         return k;
       }(),
       true},
      {"y = 0, order 4", y_of(0, 0), true},
      {"y = 2: no x", y_of(2, 0), false},
      {"y = p: not canonical", p_plus(0), false},
      {"y = p + 1: not canonical (stands for 1)", p_plus(1), false},
      {"y = 1 with the sign bit: x = 0 may not be negative", y_of(1, 0x80), false},
      {"base point",
       [] {
         SolKey32 k;
         // The base point has y = 4/5 mod p, encoded as 0x58 followed by 31 bytes of 0x66.
         k.fill(0x66);
         k[0] = 0x58;
         return k;
       }(),
       true},
  };
  for (const auto& c : cases) EXPECT_EQ(sol::is_on_curve(c.bytes), c.on) << c.name;
}

TEST(SolAddressErrors, SentencesAreTheFixedOnes) {
  EXPECT_EQ(SolAddressError{Kind::SlvbAddress}.message(),
            "this is a Solvenby (SLVB) address, not a Solana address");
  EXPECT_EQ(SolAddressError{Kind::BitcoinLike}.message(),
            "this is a Bitcoin, Litecoin or Dogecoin address, not a Solana address");
  EXPECT_EQ(SolAddressError{Kind::Ethereum}.message(),
            "this is an Ethereum address, not a Solana address");
  EXPECT_EQ(SolAddressError{Kind::Invalid}.message(),
            "not a valid Solana address (wrong characters or length)");
}

TEST(SolAddressTypo, Bech32PrefixesInAnyCase) {
  // The separator '1' must directly follow the prefix, so "bc" and "tltc" alone don't count, while
  // "bcrt1" does with nothing after it. Leading white space is not trimmed here, hence false for "
  // bc1q".
  const struct {
    const char* text;
    bool typo;
  } cases[] = {
      {"bc1qqqq", true}, {"TB1xyz", true}, {"bcrt1", true}, {"LTC1abc", true},
      {"tltc1", true},   {"rltc1q", true}, {"bc", false},   {"bc2q", false},
      {"xbc1q", false},  {"", false},      {"tltc", false}, {" bc1q", false},
  };
  for (const auto& c : cases) EXPECT_EQ(sol::looks_like_bech32_typo(c.text), c.typo) << c.text;
  EXPECT_TRUE(sol::looks_like_bech32_typo(with_one_wrong_character(kTbV0)));
}

}  // namespace
}  // namespace solvenby
