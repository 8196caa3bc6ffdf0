/*
 * Checks how text is parsed into an Ethereum address and rendered back, and how an address is
 * derived from a public key. Valid text must round-trip through the EIP-55 capitals, while text
 * without a usable checksum is accepted but flagged. Refused text carries a Kind, and the tests
 * build addresses of other coins with the project's own encoders to see that each is recognised
 * only when its checksum, length and size are right.
 */
#include "eth/address.h"

#include <gtest/gtest.h>

#include <string>

#include "common/base58.h"
#include "common/hex.h"
#include "consensus/base/network_params.h"
#include "consensus/primitives/address.h"
#include "consensus/primitives/bech32m.h"

namespace solvenby::eth {
namespace {

using Kind = EthAddressError::Kind;

EthAddress from_hex(std::string_view digits) {
  EthAddress a;
  // A non-fatal check, since googletest's ASSERT macros need a function returning void. After a
  // failure the address is still returned, so the test goes on with wrong bytes.
  EXPECT_TRUE(hex::decode_into(digits, a.bytes)) << digits;
  return a;
}

// The vectors published with EIP-55: each is the checksummed form of its
// own bytes (the first two happen to be all capitals, the next two all
// small letters).
const char* const kEip55[] = {
    "0x52908400098527886E0F7030069857D2E4169EE7", "0x8617E340B3D01FA5F11F306F4090FD50E238070D",
    "0xde709f2102306220921060314715629080e2fb77", "0x27b1fdb04752bbc536007a920d24acb045561c26",
    "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed", "0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359",
    "0xdbF03B407c01E7cD3CBea99509d93f8DDDC8C6FB", "0xD1220A0cf47c7B9Be7A2E6BA89F429762e7b9aDb",
};

std::string lower(std::string s) {
  // The step through unsigned char is needed because tolower is undefined for negative values,
  // which a plain char may hold.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(EthAddressText, PublishedVectorsRenderAndParse) {
  for (const char* v : kEip55) {
    const std::string text = v;
    // Lower-casing first strips the checksum from the input, so the capitals that to_string()
    // produces have to be computed and cannot be carried over.
    const EthAddress a = from_hex(lower(text.substr(2)));
    EXPECT_EQ(a.to_string(), text);
    const auto parsed = address::parse_address(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(parsed->address, a);
    // Mixed case was checked; one case only means nothing could be.
    EXPECT_EQ(parsed->no_checksum, !address::has_mixed_case(text.substr(2))) << text;
  }
}

TEST(EthAddressText, OneFlippedCapitalIsATypo) {
  for (const char* v : kEip55) {
    std::string text = v;
    // Vectors in one case carry no checksum to break, so flipping a letter in them would not test
    // a typo.
    if (!address::has_mixed_case(text.substr(2))) continue;
    for (std::size_t i = 2; i < text.size(); ++i) {
      std::string t = text;
      const char c = t[i];
      if (c >= 'a' && c <= 'f') {
        t[i] = static_cast<char>(c - 'a' + 'A');
      } else if (c >= 'A' && c <= 'F') {
        t[i] = static_cast<char>(c - 'A' + 'a');
      } else {
        // Digits have no case, so there is nothing to flip.
        continue;
      }
      const auto parsed = address::parse_address(t);
      // Flipping the only small letter or the only capital leaves one case:
      // then the text reads as unchecked, never as a different address.
      if (address::has_mixed_case(t.substr(2))) {
        ASSERT_FALSE(parsed) << t;
        EXPECT_EQ(parsed.error().kind, Kind::BadChecksum) << t;
      } else {
        ASSERT_TRUE(parsed) << t;
        EXPECT_TRUE(parsed->no_checksum);
      }
    }
  }
}

TEST(EthAddressText, ForgivingAroundTheTextStrictInside) {
  const std::string good = "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed";
  const EthAddress want = from_hex("5aaeb6053f3e94c9b9a09f33669435e7ef1beaed");
  struct Case {
    std::string text;
    bool ok;
    bool no_checksum;
    Kind kind;
  };
  // White space around the text is trimmed, including the no-break space, which is two bytes in
  // UTF-8 and so escapes a byte-wise isspace. Inside the text nothing is forgiven. The no_checksum
  // flag is for letters in a single case: 39 zeros and a 1 has no letters, so it stays false
  // there.
  const Case cases[] = {
      {"  " + good + "\n", true, false, {}},
      {"\t" + good + "\u00a0", true, false, {}},  // a no-break space is white space too
      {"0X" + good.substr(2), true, false, {}},
      {lower(good), true, true, {}},
      {"0x5AAEB6053F3E94C9B9A09F33669435E7EF1BEAED", true, true, {}},
      {"0x" + std::string(40, '0'), false, false, Kind::ZeroAddress},
      {"0x" + std::string(40, '0').replace(39, 1, "1"), true, false, {}},  // digits only: nothing to check
      {good.substr(2), false, false, Kind::Invalid},                       // no prefix
      {good.substr(0, 41), false, false, Kind::Invalid},
      {good + "0", false, false, Kind::Invalid},
      {"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAeg", false, false, Kind::Invalid},
      {"0x 5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAe", false, false, Kind::Invalid},
      {"0x", false, false, Kind::Invalid},
      {"", false, false, Kind::Invalid},
      {"hello", false, false, Kind::Invalid},
  };
  for (const Case& c : cases) {
    const auto parsed = address::parse_address(c.text);
    ASSERT_EQ(parsed.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(parsed->no_checksum, c.no_checksum) << c.text;
      // Only rows that spell the sample address are compared with it; the row ending in a lone 1
      // is valid but is another address.
      if (c.text.find("5a") != std::string::npos || c.text.find("5A") != std::string::npos) {
        EXPECT_EQ(parsed->address, want) << c.text;
      }
    } else {
      EXPECT_EQ(parsed.error().kind, c.kind) << c.text;
    }
  }
}

TEST(EthAddressText, OtherCoinsAreNamed) {
  Hash256 payload{};
  payload.bytes[0] = 7;
  std::vector<std::pair<std::string, Kind>> cases;
  for (Network n : {Network::mainnet, Network::testnet, Network::regtest}) {
    cases.emplace_back(*solvenby::address::encode(NetworkParams::of(n).address_prefix, payload),
                       Kind::SlvbAddress);
  }
  const Bytes p20(20, 0x11);
  const Bytes p32(32, 0x22);
  // The witness version is a 5-bit value of its own in front of the regrouped payload. Twenty
  // bytes are 160 bits, or 32 groups, which makes 33 values with the version; regrouping version
  // and payload together would give a different address.
  const auto v0 = [](const Bytes& p) {
    std::vector<std::uint8_t> d{0};
    for (std::uint8_t x : bech32m::to_5bit(p)) d.push_back(x);
    return d;
  };
  const auto v1 = [](const Bytes& p) {
    std::vector<std::uint8_t> d{1};
    for (std::uint8_t x : bech32m::to_5bit(p)) d.push_back(x);
    return d;
  };
  // Segwit version 0 goes with the Bech32 checksum and version 1 with Bech32m. Each prefix is
  // tried with the right pairs and with the swapped ones, so the parser cannot go by the prefix
  // alone.
  for (const char* hrp : {"bc", "tb", "bcrt", "ltc", "tltc", "rltc"}) {
    cases.emplace_back(*bech32m::encode_with(hrp, v0(p20), bech32m::Checksum::Bech32),
                       Kind::BitcoinLike);
    cases.emplace_back(*bech32m::encode_with(hrp, v0(p32), bech32m::Checksum::Bech32),
                       Kind::BitcoinLike);
    cases.emplace_back(*bech32m::encode_with(hrp, v1(p32), bech32m::Checksum::Bech32m),
                       Kind::BitcoinLike);
    // The wrong checksum for the version, and a broken one, are no segwit
    // address.
    cases.emplace_back(*bech32m::encode_with(hrp, v0(p20), bech32m::Checksum::Bech32m),
                       Kind::Invalid);
    cases.emplace_back(*bech32m::encode_with(hrp, v1(p32), bech32m::Checksum::Bech32),
                       Kind::Invalid);
    std::string broken = *bech32m::encode_with(hrp, v0(p20), bech32m::Checksum::Bech32);
    // Swaps the last character for one that is sure to differ yet is still in the bech32 alphabet,
    // so only the checksum fails.
    broken.back() = broken.back() == 'q' ? 'p' : 'q';
    cases.emplace_back(broken, Kind::Invalid);
  }
  // Version 0 must be 20 or 32 bytes; other versions 2 to 40.
  cases.emplace_back(*bech32m::encode_with("bc", v0(Bytes(21, 1)), bech32m::Checksum::Bech32),
                     Kind::Invalid);
  // 41 bytes make 66 groups, and the whole text is 76 characters, within bech32's limit of 90. The
  // refusal therefore comes from the program length and not from the text length.
  cases.emplace_back(*bech32m::encode_with("bc", v1(Bytes(41, 1)), bech32m::Checksum::Bech32m),
                     Kind::Invalid);
  cases.emplace_back(*bech32m::encode_with("bc", v1(Bytes(2, 1)), bech32m::Checksum::Bech32m),
                     Kind::BitcoinLike);
  for (const auto& [text, kind] : cases) {
    const auto parsed = address::parse_address(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().kind, kind) << text;
  }
}

TEST(EthAddressText, Base58CoinsByLengthAndSize) {
  Bytes legacy{0x00};  // version 0, a 20-byte hash: a Bitcoin address
  // resize() keeps the version byte and appends twenty filler bytes, giving the 21-byte payload of
  // a Base58Check address.
  legacy.resize(21, 0x37);
  Bytes litecoin{0x30};
  litecoin.resize(21, 0x42);
  // Each leading zero byte becomes one "1" in base58, so these 32 bytes encode to just 32
  // characters, the shortest form a 32-byte key can have.
  Bytes zero_led(31, 0);
  zero_led.push_back(1);
  // Neither length nor size is enough alone. 31 bytes of ff give 43 characters, a plausible text
  // length, but decode to one byte too few.
  const std::pair<std::string, Kind> cases[] = {
      {base58::encode(Bytes(32, 0xff)), Kind::Solana},  // 44 characters
      {base58::encode(zero_led), Kind::Solana},         // 32 characters, mostly "1"
      {base58::encode_check(legacy), Kind::BitcoinLike},
      {base58::encode_check(litecoin), Kind::BitcoinLike},
      // 25 bytes from 25 characters (leading zero bytes): too short for an address.
      {base58::encode(Bytes(25, 0)), Kind::Invalid},
      {base58::encode(Bytes(33, 0xff)), Kind::Invalid},
      {base58::encode(Bytes(31, 0xff)), Kind::Invalid},
      {base58::encode(Bytes(32, 0xff)) + "1", Kind::Invalid},  // 45 characters
      {base58::encode(Bytes(32, 0xff)).replace(3, 1, "0"), Kind::Invalid},  // no 0 in base58
  };
  EXPECT_EQ(base58::encode(Bytes(32, 0xff)).size(), 44u);
  EXPECT_EQ(base58::encode_check(legacy).size(), 34u);
  for (const auto& [text, kind] : cases) {
    const auto parsed = address::parse_address(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().kind, kind) << text;
  }
}

TEST(EthAddressText, EachRefusalHasItsSentence) {
  EXPECT_EQ(EthAddressError{Kind::SlvbAddress}.message(),
            "this is a Solvenby (SLVB) address, not an Ethereum address");
  EXPECT_EQ(EthAddressError{Kind::ZeroAddress}.message(),
            "this is Ethereum's zero address: no one can ever spend money sent to it");
  EXPECT_EQ(EthAddressError{Kind::Invalid}.message(),
            "not a valid Ethereum address (it should be 0x and 40 letters and digits)");
}

TEST(EthAddressText, MixedCaseNeedsBothCases) {
  EXPECT_TRUE(address::has_mixed_case("aB"));
  EXPECT_FALSE(address::has_mixed_case("ab12"));
  EXPECT_FALSE(address::has_mixed_case("AB12"));
  // Digits alone count as not mixed, just like a single case, so parse_address() needs more than
  // this function to decide on no_checksum.
  EXPECT_FALSE(address::has_mixed_case("1234"));
}

TEST(EthAddressOfKey, LastTwentyBytesOfTheKeccakOfXY) {
  // secp256k1's generator G, the public key of the secret 1: its address is
  // the well-known 0x7e5f4552091a69125d5dfcb7b8c2659029395bdf.
  const std::string g =
      "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"
      "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8";
  const Bytes xy = *hex::decode(g);
  // The same key in its 65-byte uncompressed form, where 04 precedes X and Y. The tag must be left
  // out of the hash, or the two forms would give different addresses.
  Bytes with_tag{0x04};
  append(with_tag, xy);
  const EthAddress want = from_hex("7e5f4552091a69125d5dfcb7b8c2659029395bdf");
  EXPECT_EQ(address_from_public_key(xy), want);
  EXPECT_EQ(address_from_public_key(with_tag), want);
  // 33 bytes is neither accepted size. The failure shows as the all-zero address and not as an
  // error, so a caller has to compare the result before using it.
  EXPECT_EQ(address_from_public_key(ByteView(xy).first(33)), EthAddress{});
}

}  // namespace
}  // namespace solvenby::eth
