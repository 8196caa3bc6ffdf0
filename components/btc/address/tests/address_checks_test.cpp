/*
 * Tests both coins' address checks in both directions, from text to output script and from script
 * to text. The inputs are published vectors and texts built here with a chosen prefix or version
 * byte, so that one property at a time decides the outcome. Where the formats of the two coins or
 * of their networks overlap, the expectations fix which one a refusal names. Scripts are compared
 * as hex, and a scoped trace names the row at hand, since a failed assertion inside a loop would
 * not tell which input it was.
 */
#include "btc/address/address_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/base58.h"
#include "common/hex.h"
#include "consensus/base/network_params.h"
#include "consensus/primitives/address.h"
#include "consensus/primitives/bech32m.h"
#include "consensus/primitives/segwit.h"

namespace solvenby::btc {
namespace {

// Folds both outcomes into one string, so a single comparison also shows the refusal when an
// address was expected to pass. The "error: " prefix can't be taken for a script, as hex has no
// letter r.
std::string script_hex(const Result<BtcAddress, BtcAddressError>& r) {
  return r ? hex::encode(r->script) : "error: " + r.error().fmt();
}

// The valid segwit addresses of BIP-173 and BIP-350 for the networks of
// their parts, with the output scripts they stand for.
struct ValidCase {
  const char* text;
  // The network the wallet is taken to be on. The tb texts are spread over Signet, Testnet and
  // Testnet4, which share that part.
  BtcNetwork network;
  // The whole output script in hex, compared for equality and not just as a prefix.
  const char* script;
};

// A segwit script is the version opcode, a length byte and the program: 0014 is version 0 with 20
// bytes, 5128 is version 1 with 40, 5210 is version 2 with 16 and 6002 is version 16 with 2. The
// Base58Check rows give the pay-to-public-key-hash shape, 76a914, the 20-byte hash, then 88ac.
const ValidCase kValid[] = {
    {"BC1QW508D6QEJXTDG4Y5R3ZARVARY0C5XW7KV8F3T4", BtcNetwork::Bitcoin,
     "0014751e76e8199196d454941c45d1b3a323f1433bd6"},
    {"tb1qrp33g0q5c5txsp9arysrx4k6zdkfs4nce4xj0gdcccefvpysxf3q0sl5k7", BtcNetwork::Signet,
     "00201863143c14c5166804bd19203356da136c985678cd4d27a1b8c6329604903262"},
    {"bc1pw508d6qejxtdg4y5r3zarvary0c5xw7kw508d6qejxtdg4y5r3zarvary0c5xw7kt5nd6y",
     BtcNetwork::Bitcoin,
     "5128751e76e8199196d454941c45d1b3a323f1433bd6751e76e8199196d454941c45d1b3a323f1433bd6"},
    {"BC1SW50QGDZ25J", BtcNetwork::Bitcoin, "6002751e"},
    {"bc1zw508d6qejxtdg4y5r3zarvaryvaxxpcs", BtcNetwork::Bitcoin,
     "5210751e76e8199196d454941c45d1b3a323"},
    {"tb1qqqqqp399et2xygdj5xreqhjjvcmzhxw4aywxecjdzew6hylgvsesrxh6hy", BtcNetwork::Testnet,
     "0020000000c4a5cad46221b2a187905e5266362b99d5e91c6ce24d165dab93e86433"},
    {"tb1pqqqqp399et2xygdj5xreqhjjvcmzhxw4aywxecjdzew6hylgvsesf3hn0c", BtcNetwork::Testnet4,
     "5120000000c4a5cad46221b2a187905e5266362b99d5e91c6ce24d165dab93e86433"},
    {"bc1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vqzk5jj0", BtcNetwork::Bitcoin,
     "512079be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"},
    // Base58Check: the genesis block's P2PKH address, with white space
    // around it, and the all-zero hash.
    {"1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa", BtcNetwork::Bitcoin,
     "76a91462e907b15cbf27d5425399ebf6f0fb50ebb88f1888ac"},
    {"  1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa\n", BtcNetwork::Bitcoin,
     "76a91462e907b15cbf27d5425399ebf6f0fb50ebb88f1888ac"},
    {"1111111111111111111114oLvT2", BtcNetwork::Bitcoin,
     "76a914000000000000000000000000000000000000000088ac"},
};

TEST(BtcAddressParse, PublishedVectorsGiveTheirScripts) {
  for (const ValidCase& c : kValid) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(script_hex(btc_address::parse(c.text, c.network)), c.script);
  }
}

// Each published invalid text, read on the network its part would fit.
TEST(BtcAddressParse, PublishedInvalidVectorsAreNotValid) {
  // The character after the separator 1 holds the segwit version: q is 0, p is 1, s is 16, and the
  // 3 in BC130 is 17, one above the highest version. Version 0 must carry the bech32 checksum and
  // later versions the bech32m one, so a text with the other checksum is refused although its
  // characters are all allowed.
  const char* kInvalid[] = {
      "tc1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vq5zuyut",  // unknown part
      "bc1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vqh2y7hd",  // v1 with bech32
      "BC1S0XLXVLHEMJA6C4DQV22UAPCTQUPFHLXM9H8Z3K2E72Q4K9HCZ7VQ54WELL",  // v16 with bech32
      "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kemeawh",                      // v0 with bech32m
      "bc1p38j9r5y49hruaue7wxjce0updqjuyyx0kh56v8s25huc6995vvpql3jow4",  // bad character
      "BC130XLXVLHEMJA6C4DQV22UAPCTQUPFHLXM9H8Z3K2E72Q4K9HCZ7VQ7ZWS8R",  // version 17
      "bc1pw5dgrnzv",                                                    // 1-byte program
      "bc1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7v8n0nx0muaewav253zgeav",  // 41
      "BC1QR508D6QEJXTDG4Y5R3ZARVARYV98GJ9P",                              // v0 of 16 bytes
      "bc1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7v07qwwzcrf",  // 5 padding bits
      "bc1gmk9yu",                                                         // no data
      "BC1QW508D6QEJXTDG4Y5R3ZARVARY0C5XW7KV8F3T5",                        // checksum
      "bc1QW508D6QEJXTDG4Y5R3ZARVARY0C5XW7KV8F3T4",                        // mixed case
      "1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNb",                                // base58 checksum
      "",
  };
  for (const char* text : kInvalid) {
    SCOPED_TRACE(text);
    auto r = btc_address::parse(text, BtcNetwork::Bitcoin);
    // Ends the test on an accepted text, so that error() below is asked only of a refusal.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, BtcAddressError::Kind::Invalid);
    EXPECT_EQ(r.error().fmt(), "not a valid Bitcoin address (wrong format or checksum)");
  }
  // These carry the part tb and are read on Signet, which uses it, so the refusal must come from
  // the fault in the text and not from a network that doesn't fit.
  const char* kInvalidTest[] = {
      "tb1z0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vqglt7rf",  // v2 with bech32
      "tb1q0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vq24jc47",  // v0 with bech32m
      "tb1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vq47Zagq",  // mixed case
      "tb1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vpggkg4j",  // non-zero padding
  };
  for (const char* text : kInvalidTest) {
    SCOPED_TRACE(text);
    auto r = btc_address::parse(text, BtcNetwork::Signet);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, BtcAddressError::Kind::Invalid);
  }
}

TEST(BtcAddressParse, Base58CheckOfFiftyOneCharactersIsNotValid) {
  // A Base58Check text with a good checksum, long through leading zeros.
  Bytes payload(48, 0);
  // The payload is 49 bytes where an address has 21. In Base58 the 48 zero bytes become 48 digits
  // 1, and the 5 with its four checksum bytes becomes six more, 54 characters in all. The first
  // byte is 0, the version of a main network key hash address, so neither version nor checksum
  // gives a reason to refuse.
  payload.push_back(5);
  const std::string text = base58::encode_check(payload);
  // Guards the input itself: a shorter text would no longer test the refusal of overlong ones.
  ASSERT_GE(text.size(), 51u);
  EXPECT_EQ(btc_address::parse(text, BtcNetwork::Bitcoin).error().kind,
            BtcAddressError::Kind::Invalid);
}

// Which network an address fits, and the network named in the refusal.
TEST(BtcAddressParse, NetworkFitByPartAndVersion) {
  struct Case {
    // Borrowed from the strings built below, which must outlive the table.
    const char* text;
    BtcNetwork wallet;
    const char* expect;  // script hex prefix or the error text
  };
  const std::string tb = "tb1qrp33g0q5c5txsp9arysrx4k6zdkfs4nce4xj0gdcccefvpysxf3q0sl5k7";
  const std::string bc = "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4";
  // Version 111 and 196 payloads of a zero hash.
  Bytes p111(21, 0), p196(21, 0), p5(21, 0);
  // The first of the 21 bytes is the version and the other 20 are the hash. Versions 111 and 196
  // are the test networks' key hash and script hash forms, 5 is the main network's script hash
  // form.
  p111[0] = 111;
  p196[0] = 196;
  p5[0] = 5;
  const std::string t111 = base58::encode_check(p111), t196 = base58::encode_check(p196),
                    m5 = base58::encode_check(p5);
  // Regtest shows why the two formats need separate rules: it shares version 111 with the other
  // test networks, so t111 is accepted there, but its segwit part is its own, so the tb text is
  // refused. The same tb text passes on Testnet4, with 0020 for version 0 and a 32-byte program.
  const Case cases[] = {
      {tb.c_str(), BtcNetwork::Bitcoin,
       "this Bitcoin address is for another network (this wallet uses bitcoin)"},
      {bc.c_str(), BtcNetwork::Signet,
       "this Bitcoin address is for another network (this wallet uses signet)"},
      {bc.c_str(), BtcNetwork::Regtest,
       "this Bitcoin address is for another network (this wallet uses regtest)"},
      {tb.c_str(), BtcNetwork::Regtest,
       "this Bitcoin address is for another network (this wallet uses regtest)"},
      {tb.c_str(), BtcNetwork::Testnet4, "0020"},
      {t111.c_str(), BtcNetwork::Regtest, "76a914"},
      {t196.c_str(), BtcNetwork::Testnet, "a914"},
      {t111.c_str(), BtcNetwork::Bitcoin,
       "this Bitcoin address is for another network (this wallet uses bitcoin)"},
      {m5.c_str(), BtcNetwork::Bitcoin, "a914"},
      {m5.c_str(), BtcNetwork::Signet,
       "this Bitcoin address is for another network (this wallet uses signet)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " on " + std::string(btc_network_name(c.wallet)));
    const std::string got = script_hex(btc_address::parse(c.text, c.wallet));
    const std::string expect = c.expect;
    // A row that starts with "this" is a refusal and is compared whole. Other rows hold the start
    // of a script, enough to tell the script type. The two can't be confused, as hex has no letter
    // t.
    if (expect.starts_with("this"))
      EXPECT_EQ(got, "error: " + expect);
    else
      EXPECT_TRUE(got.starts_with(expect)) << got;
  }
}

// A version 0 segwit text of a 20-byte program under `hrp`, and a
// base58check text of a 20-byte hash under `version`.
std::string sw(const char* hrp) {
  // The program is 20 bytes, one of the two lengths version 0 allows, so the script of an accepted
  // text starts with 0014.
  return *segwit::encode(hrp, 0, Bytes(20, 0x11));
}
std::string b58(std::uint8_t version) {
  Bytes p(21, 0x22);
  // Overwrites the first of the 21 bytes, which leaves 20 bytes of 0x22 as the hash.
  p[0] = version;
  return base58::encode_check(p);
}

// A Litecoin address of any of its networks is named as Litecoin's on every
// Bitcoin network; the version bytes the two coins' test networks share stay
// Bitcoin's.
TEST(BtcAddressParse, LitecoinAddressesAreNamed) {
  // Covers the segwit parts of the three Litecoin networks and the version bytes Bitcoin doesn't
  // use: 48 and 50 from the main network and 58 from the test networks.
  const std::string litecoin[] = {sw("ltc"), sw("tltc"), sw("rltc"), b58(48), b58(50), b58(58)};
  for (BtcNetwork n : {BtcNetwork::Bitcoin, BtcNetwork::Signet, BtcNetwork::Regtest}) {
    for (const std::string& text : litecoin) {
      SCOPED_TRACE(text + " on " + std::string(btc_network_name(n)));
      auto r = btc_address::parse(text, n);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, BtcAddressError::Kind::Litecoin);
      EXPECT_EQ(r.error().fmt(), "this is a Litecoin address, not a Bitcoin address");
    }
    // Version 111 is accepted on Regtest and refused on Bitcoin, as the table above shows, so only
    // the kind of a refusal is fixed here: it must be OtherNetwork and not Litecoin.
    const auto shared = btc_address::parse(b58(111), n);
    if (!shared) {
      EXPECT_EQ(shared.error().kind, BtcAddressError::Kind::OtherNetwork);
    }
  }
}

// An SLVB address of any network is named as such on both coins, before
// any format or network test.
TEST(AddressChecks, OwnChainAddressesAreNamedFirst) {
  Hash256 lock;
  lock.bytes[0] = 7;
  // Crosses the three networks of the address with three wallet networks of each coin, nine pairs
  // a coin, so the answer can't depend on the networks matching.
  for (Network n : {Network::mainnet, Network::testnet, Network::regtest}) {
    const std::string text = *address::encode(NetworkParams::of(n).address_prefix, lock);
    SCOPED_TRACE(text);
    for (BtcNetwork b : {BtcNetwork::Bitcoin, BtcNetwork::Signet, BtcNetwork::Regtest}) {
      // The spaces check that surrounding white space doesn't hide the chain's own prefix.
      auto r = btc_address::parse(" " + text + " ", b);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().fmt(), "this is a Solvenby (SLVB) address, not a Bitcoin address");
    }
    for (LtcNetwork l : {LtcNetwork::Main, LtcNetwork::Test, LtcNetwork::Regtest}) {
      auto r = ltc_address::parse(text, l);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().fmt(), "this is a Solvenby (SLVB) address, not a Litecoin address");
    }
  }
}

TEST(LtcAddressParse, CoinAndNetworkOfEachForm) {
  // Builds a version 0 text with a 16-byte program straight from the bech32 layer, because version
  // 0 allows only 20 or 32 bytes. The data is the version value 0 followed by the program in 5-bit
  // groups: 128 bits fill 26 groups, the last with two padding bits, so 27 values in all. The
  // checksum is right, which leaves the length as the only fault.
  auto v0_text = [](const char* hrp) {
    std::vector<std::uint8_t> data{0};
    const auto values = bech32m::to_5bit(Bytes(16, 1));
    data.insert(data.end(), values.begin(), values.end());
    return *bech32m::encode_with(hrp, data, bech32m::Checksum::Bech32);
  };
  const std::string v0_of_16 = v0_text("tltc"), bc_v0_of_16 = v0_text("bc");
  using K = LtcAddressError::Kind;
  struct Case {
    std::string text;
    LtcNetwork network;
    std::optional<K> error;  // none: accepted
    // The start of the expected script in hex, read only when the row expects acceptance.
    const char* script_prefix;
  };
  // The rows settle how an overlap is named. Version 111 serves both coins' test networks, so it
  // is accepted on Test and is OtherNetwork on Main. Version 196 is named as Bitcoin's even on
  // Regtest, where the Litecoin script form is 58. Version 5 is Bitcoin's as well, and version 1
  // belongs to neither coin, so it is Invalid. A version 1 program of 16 bytes passes with 5110,
  // as the 20 or 32 byte rule binds version 0 alone.
  const std::vector<Case> cases = {
      {sw("tltc"), LtcNetwork::Test, std::nullopt, "0014"},
      {b58(111), LtcNetwork::Test, std::nullopt, "76a914"},
      {b58(58), LtcNetwork::Test, std::nullopt, "a914"},
      {sw("ltc"), LtcNetwork::Test, K::OtherNetwork, ""},
      {sw("rltc"), LtcNetwork::Test, K::OtherNetwork, ""},
      {sw("bc"), LtcNetwork::Test, K::Bitcoin, ""},
      {sw("bcrt"), LtcNetwork::Test, K::Bitcoin, ""},
      {sw("tb"), LtcNetwork::Regtest, K::Bitcoin, ""},
      {b58(0), LtcNetwork::Test, K::Bitcoin, ""},
      {b58(5), LtcNetwork::Test, K::Bitcoin, ""},
      {b58(196), LtcNetwork::Regtest, K::Bitcoin, ""},
      {b58(48), LtcNetwork::Test, K::OtherNetwork, ""},
      {b58(111), LtcNetwork::Main, K::OtherNetwork, ""},
      {b58(48), LtcNetwork::Main, std::nullopt, "76a914"},
      {b58(50), LtcNetwork::Main, std::nullopt, "a914"},
      {b58(58), LtcNetwork::Main, K::OtherNetwork, ""},
      {b58(1), LtcNetwork::Main, K::Invalid, ""},
      {sw("ltc"), LtcNetwork::Main, std::nullopt, "0014"},
      {"  " + sw("RLTC") + "\t", LtcNetwork::Regtest, std::nullopt, "0014"},
      {sw("xyz"), LtcNetwork::Main, K::Invalid, ""},
      {"ltc1qnotreally", LtcNetwork::Main, K::Invalid, ""},
      {*segwit::encode("tltc", 1, Bytes(16, 1)), LtcNetwork::Test, std::nullopt, "5110"},
      // The own part with a checksum that fits, but 16 bytes for version 0.
      {v0_of_16, LtcNetwork::Test, K::Invalid, ""},
      // Another chain's part with the same fault still names the chain.
      {bc_v0_of_16, LtcNetwork::Test, K::Bitcoin, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = ltc_address::parse(c.text, c.network);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, *c.error);
    } else {
      // The text after the assertion is evaluated only when it fails, so error() isn't asked of an
      // accepted result.
      ASSERT_TRUE(r) << r.error().fmt();
      EXPECT_TRUE(hex::encode(*r).starts_with(c.script_prefix)) << hex::encode(*r);
    }
  }
}

TEST(LtcAddressParse, WholeCapitalsReadAsLowerCaseAndMixedIsNot) {
  const std::string lower = *segwit::encode("tltc", 0, Bytes(20, 0x33));
  std::string upper = lower;
  // The cast to unsigned char is needed because toupper is undefined for a negative char. Digits
  // have no capital form and stay as they are.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string mixed = lower;
  // Raises only the last character, which is part of the checksum, so that the prefix stays in
  // lower case and the text mixes both.
  mixed[mixed.size() - 1] =
      static_cast<char>(std::toupper(static_cast<unsigned char>(mixed.back())));
  // If the last character were a digit, raising it would change nothing and the mixed case would
  // go untested, so the test stops here instead.
  ASSERT_NE(mixed, lower);
  EXPECT_EQ(ltc_address::parse(upper, LtcNetwork::Test),
            ltc_address::parse(lower, LtcNetwork::Test));
  EXPECT_EQ(ltc_address::parse(mixed, LtcNetwork::Test).error().kind,
            LtcAddressError::Kind::Invalid);
}

TEST(LtcAddressFromScript, ShapesAndNetworks) {
  const Bytes p2wpkh = *hex::decode("0014751e76e8199196d454941c45d1b3a323f1433bd6");
  const std::string main = *ltc_address::from_script(p2wpkh, LtcNetwork::Main);
  // In ltc1q the q is the bech32 character for version 0. The p of rltc1p further down stands for
  // version 1.
  EXPECT_TRUE(main.starts_with("ltc1q")) << main;
  EXPECT_EQ(ltc_address::parse(main, LtcNetwork::Main).value(), p2wpkh);

  const Bytes p2pkh = *hex::decode("76a914eb15231dfceb60925886b67d065299925915aeb188ac");
  const std::string test = *ltc_address::from_script(p2pkh, LtcNetwork::Test);
  // The first decoded byte is the version, so this checks the network and form directly and not
  // only that parse accepts the text.
  EXPECT_EQ((*base58::decode_check(test))[0], 111);
  EXPECT_EQ(ltc_address::parse(test, LtcNetwork::Test).value(), p2pkh);

  const Bytes p2sh = *hex::decode("a914eb15231dfceb60925886b67d065299925915aeb187");
  EXPECT_EQ((*base58::decode_check(*ltc_address::from_script(p2sh, LtcNetwork::Main)))[0], 50);

  const Bytes v1 =
      *hex::decode("512079be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");
  const std::string taproot = *ltc_address::from_script(v1, LtcNetwork::Regtest);
  EXPECT_TRUE(taproot.starts_with("rltc1p")) << taproot;
  EXPECT_EQ(segwit::decode(taproot)->program.size(), 32u);

  // Scripts with no address form: a data output starting with 6a, an empty script, a version 0
  // program of 16 bytes, and a key hash script that ends in ad instead of ac. The two adjacent
  // literals "0010" and the digits after it join into one script of 18 bytes.
  for (const char* other : {"6a0401020304", "",
                            "0010"
                            "00112233445566778899aabbccddeeff",
                            "76a914eb15231dfceb60925886b67d065299925915aeb188ad"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(ltc_address::from_script(*hex::decode(other), LtcNetwork::Main));
  }
}

TEST(BtcAddressFromScript, RoundTripsThroughParse) {
  const char* scripts[] = {"0014751e76e8199196d454941c45d1b3a323f1433bd6",
                           "76a914eb15231dfceb60925886b67d065299925915aeb188ac",
                           "a914eb15231dfceb60925886b67d065299925915aeb187",
                           "5120000000c4a5cad46221b2a187905e5266362b99d5e91c6ce24d165dab93e86433"};
  for (BtcNetwork n : {BtcNetwork::Bitcoin, BtcNetwork::Signet, BtcNetwork::Regtest}) {
    for (const char* s : scripts) {
      SCOPED_TRACE(s);
      const Bytes script = *hex::decode(s);
      const std::optional<std::string> text = btc_address::from_script(script, n);
      // Must come before the text is dereferenced below, as from_script gives no value for a
      // script without an address form.
      ASSERT_TRUE(text);
      EXPECT_EQ(btc_address::parse(*text, n).value().script, script);
    }
  }
  // Pins one known text, since a round trip alone would also pass if both directions shared the
  // same mistake.
  EXPECT_EQ(*btc_address::from_script(*hex::decode(scripts[0]), BtcNetwork::Bitcoin),
            "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4");
  EXPECT_FALSE(btc_address::from_script(*hex::decode("6a00"), BtcNetwork::Bitcoin));
}

TEST(AddressErrors, Texts) {
  EXPECT_EQ(LtcAddressError{LtcAddressError::Kind::Bitcoin}.fmt(),
            "this is a Bitcoin address, not a Litecoin address");
  EXPECT_EQ(LtcAddressError{LtcAddressError::Kind::Invalid}.fmt(),
            "not a valid Litecoin address (wrong format or checksum)");
  EXPECT_EQ(LtcAddressError{LtcAddressError::Kind::OtherNetwork}.fmt(),
            "this Litecoin address is for another network");
  EXPECT_EQ(LtcUnavailable{}.fmt(), "Litecoin isn't available on the main network yet");
  // The outer parentheses keep the comma between the braces from splitting the macro's arguments.
  // The calls above have no such comma and need none.
  EXPECT_EQ((BtcAddressError{BtcAddressError::Kind::OtherNetwork, BtcNetwork::Testnet4}.fmt()),
            "this Bitcoin address is for another network (this wallet uses testnet4)");
}

}  // namespace
}  // namespace solvenby::btc
