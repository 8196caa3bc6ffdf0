/*
 * Checks the bech32m codec and the address layer built on it, from payload to text and back. The
 * codec tests run a vector file and the regrouping between bytes and 5-bit values. The address
 * tests encode a fixed 32-byte payload, change its text, prefix or data part, and compare the
 * outcome with an exact AddressError. This also pins the order of the checks: the expected prefix
 * is judged first, then characters and checksum, and only then the version and length of the data.
 */
#include "consensus/primitives/address.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "common/hex.h"
#include "consensus/base/network_params.h"
#include "consensus/primitives/bech32m.h"
#include "consensus/primitives/spend_condition.h"

namespace solvenby {
namespace {

// Expands \xNN escapes of the vector file.
std::string unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // An escape is taken only if both digits fit: i + 3 < size covers the backslash, the x and two
    // digits, so a cut-off `\x4` at the end is copied as it is. Text such as `\xzz` makes
    // std::stoi throw.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
      out.push_back(static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16)));
      // Together with the loop's own ++i this steps over the four characters of the escape.
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

TEST(Bech32m, PublishedValidAndInvalidStrings) {
  std::ifstream in(std::string(SOLVENBY_TEST_DATA) + "/bip350_bech32m.txt");
  ASSERT_TRUE(in);
  std::string line;
  int valid = 0, invalid = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto tab = line.find('\t');
    // A line holds the kind, a tab, the text and optionally a second tab with a note. Without the
    // second tab, find gives npos and substr takes the whole rest as the text.
    const std::string kind = line.substr(0, tab);
    std::string rest = line.substr(tab + 1);
    const std::string text = unescape(rest.substr(0, rest.find('\t')));
    auto parts = bech32m::decode(text);
    if (kind == "valid") {
      ASSERT_TRUE(parts) << text;
      // Re-encoding gives the lower-case form of the same text.
      std::string lower = text;
      // The cast to unsigned char matters because std::tolower is undefined for negative values,
      // which a plain char can hold.
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      EXPECT_EQ(bech32m::encode(parts->hrp, parts->data), lower);
      ++valid;
    } else {
      EXPECT_FALSE(parts) << text << " (" << rest << ")";
      ++invalid;
    }
  }
  // The exact counts catch a vector file that is cut short or whose lines no longer parse, which
  // would otherwise pass with fewer checks.
  EXPECT_EQ(valid, 7);
  EXPECT_EQ(invalid, 19);
}

TEST(Bech32m, BitRegrouping) {
  // The bits of 00ff8001 fall into the groups 0, 3, 31, 24, 0, 0 and 01, the last padded with
  // three zero bits to 01000 = 8.
  const Bytes b = *hex::decode("00ff8001");
  auto five = bech32m::to_5bit(b);
  EXPECT_EQ(five.size(), 7u);  // 32 bits -> 6 full groups and a padded one
  EXPECT_EQ(bech32m::from_5bit(five), b);
  // Leftover bits (the low 3 of the padded group) are dropped whatever they hold.
  five.back() |= 0x07;
  EXPECT_EQ(bech32m::from_5bit(five), b);
}

// Bytes 00 to 1f, each different, so a swapped or shifted byte shows up in a comparison.
Hash256 counting_payload() {
  Hash256 h;
  for (int i = 0; i < 32; ++i) h.bytes[i] = static_cast<std::uint8_t>(i);
  return h;
}

// Expected texts were computed with an independent bech32m implementation
// (Python, from the published algorithm).
TEST(Address, RoundTripsOnEveryNetwork) {
  struct Case {
    Network net;
    const char* text;
  } cases[] = {
      {Network::mainnet, "slvb1qqqqzqsrqszsvpcgpy9qkrqdpc83qygjzv2p29shrqv35xcur50p7jkr397"},
      {Network::testnet, "tslvb1qqqqzqsrqszsvpcgpy9qkrqdpc83qygjzv2p29shrqv35xcur50p7dhhjz4"},
      {Network::regtest, "rslvb1qqqqzqsrqszsvpcgpy9qkrqdpc83qygjzv2p29shrqv35xcur50p7vmzqjk"},
  };
  for (const Case& c : cases) {
    const std::string_view prefix = NetworkParams::of(c.net).address_prefix;
    auto text = address::encode(prefix, counting_payload());
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, c.text);
    // Version byte and payload are 33 bytes = 264 bits, which need 53 groups. With a 4-letter
    // prefix, the separator and 6 checksum characters that is 4 + 1 + 53 + 6 = 64; the 5-letter
    // prefixes give 65.
    EXPECT_EQ(text->size(), c.net == Network::mainnet ? 64u : 65u);
    EXPECT_EQ(address::decode(prefix, *text), counting_payload());

    // A wallet address: the lock id of a single key.
    PublicKey k{};
    k[0] = 0x02;
    // The network number goes into the key so that the lock differs from case to case. Only the
    // lock id is used, so the key need not be a point on the curve.
    k[5] = static_cast<std::uint8_t>(c.net);
    const Hash256 lock = SpendCondition::single(k).lock_v0();
    EXPECT_EQ(address::decode(prefix, *address::encode(prefix, lock)), lock);
  }
  EXPECT_EQ(*address::encode(
                "slvb", *hashes::parse_hash_hex(
                            "be05ef15a9679c576638596c00af1d462ebd24ccf426b9eece9f81674cb39dec")),
            "slvb1qzlqtmc449nec4mx8pvkcq90r4rza0fyen6zdw0we60cze6vkww7ch8ygq2");
}

TEST(Address, WrongNetworkNamesTheExpectedPrefix) {
  const std::string main = *address::encode("slvb", counting_payload());
  // The text is intact and its checksum holds under its own prefix, so the only thing left to fail
  // is the comparison with the expected prefix.
  auto r = address::decode("tslvb", main);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), AddressError::wrong_network("tslvb"));
  EXPECT_EQ(r.error().message(), "address is for a different network (expected prefix `tslvb`)");
  // The expected prefix may be given in upper case.
  EXPECT_EQ(address::decode("SLVB", main), counting_payload());
}

TEST(Address, CaseRules) {
  const std::string text = *address::encode("tslvb", counting_payload());
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A text wholly in upper case is the same address; the loop below shows that mixing the cases is
  // refused, in the prefix as well as in the data.
  EXPECT_EQ(address::decode("tslvb", upper), counting_payload());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Digits have no case, so upper-casing one would leave the text valid.
    if (!std::isalpha(static_cast<unsigned char>(text[i]))) continue;
    std::string one = text;
    one[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(one[i])));
    EXPECT_EQ(address::decode("tslvb", one), fail(AddressError::bad_encoding())) << i;
  }
}

TEST(Address, EverySingleCharacterChangeIsBadEncoding) {
  const std::string text = *address::encode("slvb", counting_payload());
  const std::string alphabet = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == 4) continue;  // the separator
    // Changing a prefix letter gives bad_encoding too, not wrong_network: the prefix enters the
    // checksum, and the checksum is judged before the network.
    for (char c : alphabet) {
      if (c == text[i]) continue;
      std::string changed = text;
      changed[i] = c;
      EXPECT_EQ(address::decode("slvb", changed), fail(AddressError::bad_encoding()))
          << i << " -> " << c;
    }
  }
}

// Texts with a valid checksum over unusual data parts.
std::string with_data(std::string_view prefix, Bytes raw, std::vector<std::uint8_t> extra = {}) {
  // The extra 5-bit values are added before the checksum is computed, so the text passes the
  // checksum test and decoding gets as far as the version and length rules.
  auto five = bech32m::to_5bit(raw);
  five.insert(five.end(), extra.begin(), extra.end());
  return *bech32m::encode(prefix, five);
}

TEST(Address, VersionAndLengthOfTheData) {
  const Hash256 pl = counting_payload();
  const Bytes payload(pl.bytes.begin(), pl.bytes.end());
  // The first data byte is the version. v1 has the right length of 33 bytes, so its version alone
  // is at fault; short32 and long34 carry version 0 with 31 and 33 bytes after it, so their length
  // alone is.
  Bytes v1 = payload;
  v1.insert(v1.begin(), 1);
  Bytes short32(payload.begin(), payload.end() - 1);
  short32.insert(short32.begin(), 0);
  Bytes long34 = payload;
  long34.insert(long34.begin(), 0);
  long34.push_back(7);
  Bytes v0 = payload;
  v0.insert(v0.begin(), 0);

  auto r = address::decode("slvb", with_data("slvb", v1));
  EXPECT_EQ(r, fail(AddressError::unsupported_version(1)));
  EXPECT_EQ(r.error().message(), "unsupported address version 1");

  const std::string s52 = with_data("slvb", short32);
  // 32 bytes are 256 bits and need 52 groups; the 34 bytes below are 272 bits and need 55.
  EXPECT_EQ(s52.size(), 4 + 1 + 52 + 6u);
  EXPECT_EQ(address::decode("slvb", s52), fail(AddressError::wrong_length()));
  const std::string s55 = with_data("slvb", long34);
  EXPECT_EQ(s55.size(), 4 + 1 + 55 + 6u);
  EXPECT_EQ(address::decode("slvb", s55), fail(AddressError::wrong_length()));

  // 54 characters: the 6 extra bits are dropped and the address is accepted.
  const std::string s54 = with_data("slvb", v0, {31});
  // 54 groups hold 270 bits: 33 whole bytes and 6 bits over, too few for another byte.
  EXPECT_EQ(s54.size(), 4 + 1 + 54 + 6u);
  EXPECT_EQ(address::decode("slvb", s54), counting_payload());

  // No data at all, and data too short for one byte.
  EXPECT_EQ(address::decode("slvb", *bech32m::encode("slvb", std::vector<std::uint8_t>{})),
            fail(AddressError::wrong_length()));
  EXPECT_EQ(address::decode("slvb", *bech32m::encode("slvb", std::vector<std::uint8_t>{0})),
            fail(AddressError::wrong_length()));
}

TEST(Address, LengthLimitAndMalformedTexts) {
  // 1,023 characters with a valid checksum get past the text checks.
  std::string longest = *bech32m::encode("slvb", std::vector<std::uint8_t>(1023 - 4 - 1 - 6, 0));
  ASSERT_EQ(longest.size(), 1023u);
  // The 1,012 zero groups regroup into 632 zero bytes, so the version reads as 0 and the length is
  // what fails.
  EXPECT_EQ(address::decode("slvb", longest), fail(AddressError::wrong_length()));
  EXPECT_FALSE(bech32m::encode("slvb", std::vector<std::uint8_t>(1023 - 4 - 1 - 6 + 1, 0)));
  // 5 + 1,019 = 1,024 characters, one over the limit, so the answer is bad_encoding instead of the
  // wrong_length of the case above.
  const std::string too_long = "slvb1" + std::string(1019, 'q');
  EXPECT_EQ(address::decode("slvb", too_long), fail(AddressError::bad_encoding()));

  const std::string good = *address::encode("slvb", counting_payload());
  const std::string cases[] = {
      "",
      "slvb",                                      // no separator
      "slvbqqqqzqsrqszsvpcgpy9qkrqdpc83qygjz",     // no separator
      "1" + good.substr(5),                        // empty prefix
      "slvb1qqqqq",                                // checksum too short
      good.substr(0, 20) + "b" + good.substr(21),  // not in the alphabet
      good + "\xc3\xa9",                           // not ASCII
      good.substr(0, good.size() - 1),             // truncated
      " " + good,
  };
  for (const std::string& c : cases)
    EXPECT_EQ(address::decode("slvb", c), fail(AddressError::bad_encoding())) << c;
}

TEST(Address, InvalidPrefixes) {
  const std::string good = *address::encode("slvb", counting_payload());
  // `Slvb` mixes cases, unlike the all-upper `SLVB` accepted elsewhere. The space and 0x7f lie
  // just outside the printable characters 33 to 126 that a bech32 prefix may use, and 84 letters
  // are one too many.
  const std::string bad[] = {"", "Slvb", "sl vb", "sl\x7f", std::string(84, 'a')};
  for (const std::string& p : bad) {
    EXPECT_EQ(address::encode(p, counting_payload()), fail(AddressError::invalid_prefix())) << p;
    EXPECT_EQ(address::decode(p, good), fail(AddressError::invalid_prefix())) << p;
  }
  // The expected prefix is judged before the text is looked at.
  EXPECT_EQ(address::decode("", "not an address"), fail(AddressError::invalid_prefix()));
  // 83 characters is the longest valid prefix.
  const std::string p83(83, 'z');
  // The text is 83 + 1 + 53 + 6 = 143 characters long, well past the 90 of classic bech32, so it
  // depends on the larger limit used here.
  auto text = address::encode(p83, counting_payload());
  ASSERT_TRUE(text);
  EXPECT_EQ(address::decode(p83, *text), counting_payload());
}

TEST(Address, Messages) {
  EXPECT_EQ(AddressError::bad_encoding().message(),
            "not a valid Solvenby address (bad characters or checksum)");
  EXPECT_EQ(AddressError::wrong_length().message(), "address payload has the wrong length");
  EXPECT_EQ(AddressError::invalid_prefix().message(), "invalid network prefix");
  EXPECT_EQ(AddressError::unsupported_version(7).message(), "unsupported address version 7");
}

}  // namespace
}  // namespace solvenby
