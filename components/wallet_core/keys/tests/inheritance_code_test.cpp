/*
 * Checks the two inheritance codes, heir and claim. Both are bech32m texts whose prefix tells
 * network and kind, and whose payload is a version byte, a public key and little-endian numbers.
 * Texts from the encoder are compared with a separate Python writer, which also crafts the broken
 * texts that the decoder has to refuse. When a text has several faults, the expected kind shows
 * which is judged first. The last test covers the shortest wait for a claim.
 */
#include "wallet_core/keys/inheritance_code.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/hex.h"
#include "wallet_core/testing/run_python.h"

namespace solvenby {
namespace {

using test::run_python;
using test::split_lines;

const NetworkParams& main_net() {
  return NetworkParams::of(Network::mainnet);
}
const NetworkParams& test_net() {
  return NetworkParams::of(Network::testnet);
}
const NetworkParams& reg_net() {
  return NetworkParams::of(Network::regtest);
}

// The generator point and twice it, compressed: two valid keys.
PublicKey key_g() {
  PublicKey k{};
  hex::decode_into("0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798", k);
  return k;
}
PublicKey key_2g() {
  PublicKey k{};
  hex::decode_into("02c6047f9441ed7d6d3045406e95c07cd85c778e4b8cef3ca7abac09b95c709ee5", k);
  return k;
}

// An independent bech32/bech32m writer (BIP-173/BIP-350 formulas) that
// takes any payload: for texts this program never writes.
std::string python_codes(const std::vector<std::string>& calls) {
  // The default const is the bech32m checksum constant, and const=1 gives the older bech32
  // checksum. The script checks neither the prefix nor the payload or its length, which is how the
  // tests get texts that are well formed but wrong.
  std::string script = R"(
CHARSET = 'qpzry9x8gf2tvdw0s3jn54khce6mua7l'
def polymod(values):
    gen = [0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3]
    chk = 1
    for v in values:
        b = chk >> 25
        chk = (chk & 0x1ffffff) << 5 ^ v
        for i in range(5):
            chk ^= gen[i] if ((b >> i) & 1) else 0
    return chk
def expand(hrp):
    return [ord(x) >> 5 for x in hrp] + [0] + [ord(x) & 31 for x in hrp]
def symbols(data):
    acc = bits = 0
    out = []
    for b in data:
        acc = (acc << 8) | b
        bits += 8
        while bits >= 5:
            bits -= 5
            out.append((acc >> bits) & 31)
    if bits:
        out.append((acc << (5 - bits)) & 31)
    return out
def code(hrp, payload_hex, const=0x2bc830a3):
    data = symbols(bytes.fromhex(payload_hex))
    mod = polymod(expand(hrp) + data + [0] * 6) ^ const
    chk = [(mod >> 5 * (5 - i)) & 31 for i in range(6)]
    print(hrp + '1' + ''.join(CHARSET[d] for d in data + chk))
)";
  // A call is a line of Python that prints one code, so output lines come in the order of the
  // calls and tests can pick them by position.
  for (const std::string& c : calls) script += c + "\n";
  return run_python(script);
}

// Hex of the four bytes, lowest first: 129600 is 0x0001FA40 and gives "40fa0100".
std::string u32le(std::uint32_t v) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                             static_cast<std::uint8_t>(v >> 16),
                             static_cast<std::uint8_t>(v >> 24)};
  return hex::encode(ByteView(b, 4));
}

TEST(InheritanceCode, WrittenTextsMatchAnIndependentBech32mWriter) {
  // encode_heir takes the number before the key, but in the payload the key comes first, as the
  // expected text below shows.
  const std::string heir = inheritance::encode_heir(0x12345678, key_g(), test_net());
  const std::string claim =
      inheritance::encode_claim(key_2g(), 0x12345678, 129600, 987654, main_net());
  const auto lines = split_lines(python_codes({
      "code('tslvbheir', '01" + hex::encode(key_g()) + u32le(0x12345678) + "')",
      "code('slvbclaim', '01" + hex::encode(key_2g()) + u32le(0x12345678) + u32le(129600) +
          u32le(987654) + "')",
  }));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(heir, lines[0]);
  EXPECT_EQ(claim, lines[1]);
  EXPECT_EQ(heir.rfind("tslvbheir1", 0), 0u);
  EXPECT_EQ(claim.rfind("slvbclaim1", 0), 0u);
  // The payload is 1 + 33 + 3 * 4 = 46 bytes, or 368 bits, which need 74 symbols of 5 bits. With 9
  // letters of prefix, the separator and 6 checksum symbols that makes 90, the longest text
  // BIP-173 allows, so another field wouldn't fit that limit.
  EXPECT_EQ(claim.size(), 90u);
  // Here 38 bytes need 61 symbols, and 8 + 1 + 61 + 6 = 76.
  EXPECT_EQ(inheritance::encode_heir(1, key_g(), main_net()).size(), 76u);
}

TEST(InheritanceCode, RoundTripsOnEveryNetwork) {
  for (Network n : {Network::mainnet, Network::testnet, Network::regtest}) {
    const NetworkParams& p = NetworkParams::of(n);
    const auto heir = inheritance::decode_heir(p, inheritance::encode_heir(0x7FFFFFFF, key_g(), p));
    ASSERT_TRUE(heir.has_value()) << network_name(n);
    EXPECT_EQ(*heir, (HeirCode{key_g(), 0x7FFFFFFF}));

    // The largest 32-bit values would come back changed if a field were read as signed or cut
    // short.
    const auto claim = inheritance::decode_claim(
        p, inheritance::encode_claim(key_2g(), 5, 0xFFFFFFFF, 0xFFFFFFFF, p));
    ASSERT_TRUE(claim.has_value()) << network_name(n);
    EXPECT_EQ(*claim, (ClaimCode{key_2g(), 5, 0xFFFFFFFF, 0xFFFFFFFF}));
  }
}

// Changes ASCII letters only, whatever the locale; digits, and with them the separator '1', stay
// as they are.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

TEST(InheritanceCode, CaseAndSurroundingWhitespace) {
  const std::string code = inheritance::encode_claim(key_g(), 9, 200, 300, main_net());
  const ClaimCode want{key_g(), 9, 200, 300};
  std::string mixed = code;
  // Bech32 allows a text in all capitals or all small letters but not a mix, so a single capital
  // is enough to refuse it.
  mixed[0] = 'S';
  std::string inner_space = code;
  inner_space.insert(20, " ");
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {upper(code), true},
      {"  " + code + " \r\n", true},
      {"\t\f" + upper(code) + "\n", true},
      {mixed, false},
      {inner_space, false},
      {"\v" + code, false},  // vertical tab is not among the trimmed characters
      {"", false},
      {"   ", false},
      {"slvbclaim", false},
  };
  for (const Case& c : cases) {
    const auto got = inheritance::decode_claim(main_net(), c.text);
    if (c.ok) {
      ASSERT_TRUE(got.has_value()) << c.text;
      EXPECT_EQ(*got, want);
    } else {
      ASSERT_FALSE(got.has_value()) << c.text;
      EXPECT_EQ(got.error().kind, CodeError::Malformed) << c.text;
    }
  }
}

TEST(InheritanceCode, EveryOneCharacterChangeFailsTheChecksum) {
  const std::string code = inheritance::encode_heir(42, key_g(), main_net());
  const std::string charset = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
  // Neither the prefix nor the charset contains a '1', so find gives the separator at index 8 and
  // the loop covers payload and checksum symbols.
  for (std::size_t i = code.find('1') + 1; i < code.size(); ++i) {
    std::string changed = code;
    // The shift is 1 + i % 31, from 1 to 31, so it is no multiple of 32 and the new letter always
    // differs from the old one. At i = 9 it moves 10 places through the charset.
    changed[i] = charset[(charset.find(code[i]) + 1 + i % 31) % 32];
    const auto got = inheritance::decode_heir(main_net(), changed);
    ASSERT_FALSE(got.has_value()) << i;
    EXPECT_EQ(got.error().kind, CodeError::Malformed);
  }
}

// Another network's prefix wins over a newer version, and a newer version wins over a wrong
// length. That way a code from a later format is reported as newer even though its fields can't be
// read.
TEST(InheritanceCode, RefusalsInTheirOrder) {
  const std::string g = hex::encode(key_g());
  const std::string claim_fields = g + u32le(1) + u32le(2) + u32le(3);
  std::string bad_key = claim_fields;
  // Replaces just the first byte of the key, 02, so the length and the checksum of the crafted
  // text stay right.
  bad_key.replace(0, 2, "05");
  const auto crafted = split_lines(python_codes({
      "code('slvbclaim', '02" + claim_fields + "00')",          // 0: newer version, wrong length
      "code('slvbclaim', '02')",                                // 1: newer version, no fields
      "code('slvbclaim', '')",                                  // 2: empty payload
      "code('slvbclaim', '01" + claim_fields + "', const=1)",   // 3: plain bech32 checksum
      "code('slvbclaim', '01" + bad_key + "')",                 // 4: not a key
      "code('slvbclaim', '01" + claim_fields.substr(2) + "')",  // 5: one byte short
      "code('slvbclaim', '01" + claim_fields + "00')",          // 6: one byte long
      "code('slvbclaims', '01" + claim_fields + "')",           // 7: unknown HRP
      "code('xslvbclaim', '02')",                               // 8: unknown HRP, newer version
      "code('rslvbclaim', '02')",                               // 9: other network, newer version
      "code('slvbclaim', '01" + std::string(2 * 300, 'a') + "')",  // 10: 498 characters, long
      "code('slvbclaim', '02' + '00' * 628)",                      // 11: 1,023 characters
      "code('slvbclaim', '02' + '00' * 629)",                      // 12: 1,024 characters
  }));
  ASSERT_EQ(crafted.size(), 13u);
  // 629 payload bytes are 5032 bits, or 1007 symbols, and prefix, separator and checksum add 16,
  // which makes 1023. One more byte gives 1024. These checks keep the two cases on either side of
  // the length limit if the prefix or payload is edited.
  ASSERT_EQ(crafted[11].size(), 1023u);
  ASSERT_EQ(crafted[12].size(), 1024u);

  struct Case {
    const char* what;
    std::string text;
    const NetworkParams* params;
    CodeError::Kind want;
  };
  const Case cases[] = {
      {"test-network code on main", inheritance::encode_claim(key_g(), 1, 2, 3, test_net()),
       &main_net(), CodeError::OtherNetwork},
      {"regtest code on test", inheritance::encode_claim(key_g(), 1, 2, 3, reg_net()), &test_net(),
       CodeError::OtherNetwork},
      {"heir code read as claim", inheritance::encode_heir(1, key_g(), main_net()), &main_net(),
       CodeError::Malformed},
      {"other network beats version", crafted[9], &main_net(), CodeError::OtherNetwork},
      {"newer version, wrong length", crafted[0], &main_net(), CodeError::NewerVersion},
      {"newer version alone", crafted[1], &main_net(), CodeError::NewerVersion},
      {"empty payload", crafted[2], &main_net(), CodeError::Malformed},
      {"bech32 checksum", crafted[3], &main_net(), CodeError::Malformed},
      {"first key byte 0x05", crafted[4], &main_net(), CodeError::Malformed},
      {"one byte short", crafted[5], &main_net(), CodeError::Malformed},
      {"one byte long", crafted[6], &main_net(), CodeError::Malformed},
      {"unknown HRP", crafted[7], &main_net(), CodeError::Malformed},
      {"unknown HRP, newer version", crafted[8], &main_net(), CodeError::Malformed},
      {"long payload", crafted[10], &main_net(), CodeError::Malformed},
      {"1,023 characters are read", crafted[11], &main_net(), CodeError::NewerVersion},
      {"1,024 characters are not", crafted[12], &main_net(), CodeError::Malformed},
  };
  for (const Case& c : cases) {
    const auto got = inheritance::decode_claim(*c.params, c.text);
    ASSERT_FALSE(got.has_value()) << c.what;
    EXPECT_EQ(got.error().kind, c.want) << c.what;
  }
  // With the correct constant the crafted writer's text does read.
  const std::string good =
      split_lines(python_codes({"code('slvbclaim', '01" + claim_fields + "')"})).at(0);
  // Shows that the refusals above come from the fault put in on purpose and not from the writer
  // itself.
  EXPECT_EQ(inheritance::decode_claim(main_net(), good), (ClaimCode{key_g(), 1, 2, 3}));
}

TEST(InheritanceCode, KeyCheck) {
  const PublicKey g = key_g();
  Bytes fields(g.begin(), g.end());
  EXPECT_EQ(inheritance::read_code_key(fields), key_g());
  struct Case {
    const char* what;
    std::uint8_t prefix;
  };
  // A compressed key starts with 02 or 03. The other 32 bytes stay those of a valid key, so
  // nothing but the prefix can cause the refusal.
  for (const Case& c :
       {Case{"0x05 prefix", 0x05}, Case{"0x04 prefix", 0x04}, Case{"0x00 prefix", 0x00}}) {
    Bytes f = fields;
    f[0] = c.prefix;
    EXPECT_EQ(inheritance::read_code_key(f), fail(CodeError{CodeError::Malformed})) << c.what;
  }
  Bytes off_curve(33, 0);
  off_curve[0] = 0x02;
  off_curve[32] = 0x05;  // x = 5 is not on secp256k1
  EXPECT_FALSE(inheritance::read_code_key(off_curve).has_value());
  // 32 bytes, one short of a compressed key.
  EXPECT_FALSE(inheritance::read_code_key(ByteView(fields).first(32)).has_value());
}

TEST(InheritanceCode, Sentences) {
  EXPECT_EQ(CodeError{CodeError::Malformed}.message(), "that code isn't complete or has a typo");
  EXPECT_EQ(CodeError{CodeError::OtherNetwork}.message(), "that code is for a different network");
  EXPECT_EQ(CodeError{CodeError::NewerVersion}.message(),
            "that code is from a newer version of Solvenby");
}

TEST(InheritanceCode, ShortestWait) {
  EXPECT_EQ(inheritance::min_claim_wait(main_net()), 129600u);
  EXPECT_EQ(inheritance::min_claim_wait(test_net()), 129600u);
  EXPECT_EQ(inheritance::min_claim_wait(reg_net()), 62u);

  struct Case {
    Network network;
    std::uint64_t unlock_delay;
    std::uint32_t want;
  };
  // The wait is twice the unlock delay, held at the 32-bit maximum: 64801 gives 129602, 0x7FFFFFFF
  // gives 0xFFFFFFFE, and 0x80000000 would need a 33rd bit. In the last row the delay is 2^63,
  // whose double wraps to 0 in 64 bits, so a limit applied after multiplying would answer 0.
  const Case cases[] = {
      {Network::mainnet, 64800, 129600},
      {Network::mainnet, 64801, 129602},
      {Network::testnet, 0x7FFFFFFF, 0xFFFFFFFE},
      {Network::testnet, 0x80000000, 0xFFFFFFFF},
      {Network::regtest, UINT64_MAX, 0xFFFFFFFF},
      {Network::regtest, 0, 0},
      {Network::mainnet, UINT64_MAX / 2 + 1, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    // The delay is changed in a copy, so the network's own settings stay as they are for other
    // tests.
    NetworkParams p = NetworkParams::of(c.network);
    p.unlock_delay = c.unlock_delay;
    EXPECT_EQ(inheritance::min_claim_wait(p), c.want) << c.unlock_delay;
  }
}

}  // namespace
}  // namespace solvenby
