/*
 * Checks parse_address by building Monero texts from the keys of one fixed wallet and feeding
 * them, together with texts of other coins, through a table that pairs each with its refusal or
 * with acceptance. The fixture derives the keys and the common texts before each test, and its
 * helpers encode further ones, by hand where the flags of a featured address must be chosen
 * freely. Other tests compare the parts of parsed addresses with the keys they were made from, put
 * a value that is no curve point in place of either key, and pin the wording of the refusals.
 */
#include "xmr/address.h"

#include <gtest/gtest.h>

#include <string>

#include "common/hex.h"
#include "common/keccak.h"
#include "common/unicode_props.h"
#include "consensus/base/network_params.h"
#include "consensus/primitives/address.h"
#include "xmr_tx/monero_base58.h"

namespace solvenby::xmr {
namespace {

using Kind = XmrAddressError::Kind;

// Addresses of one wallet on every network and in every kind, made here
// from its keys so the table below can name them.
class AddressTexts : public ::testing::Test {
 protected:
  // The order matters: the view pair comes from the keys, view_public from the pair, and with_byte
  // reads both, so the integrated text is made last. The results are dereferenced unchecked
  // because the input is fixed.
  AddressTexts() {
    // A fixed key of 32 bytes, the same 16 twice, so every run builds the same addresses and a
    // failing text can be reproduced.
    MoneroKeys keys = *keys_from_bip32_key(Secret{*hex::decode(
        "5a6b7c8d9eafb0c1d2e3f405162738495a6b7c8d9eafb0c1d2e3f40516273849")});
    pair = *view_pair_from_keys(keys);
    view_public = *xmr_tx::public_key_of(pair.view);
    stagenet = *primary_address_string(pair, MoneroNetwork::Stagenet);
    // Account 0, index 1 gives a subaddress; index 0 of account 0 would be the primary address
    // again.
    stagenet_sub = *address_string(pair, MoneroNetwork::Stagenet, 0, 1);
    stagenet_integrated = with_byte(25, kPaymentId);
  }

  // Byte and id are chosen independently, so the table can also make pairs that don't belong
  // together: 24, a standard address, with an id, or 25, an integrated one, without.
  std::string with_byte(std::uint8_t net,
                        const std::optional<std::array<std::uint8_t, 8>>& id = std::nullopt) const {
    return encode_address(net, pair.spend_public, view_public, id);
  }

  // A featured address: network byte, keys, a flags varint, then the id.
  std::string featured(std::uint8_t net, Bytes flags, bool with_id) const {
    // With one flags byte and no id this comes to 1 + 32 + 32 + 1 = 66 bytes, 70 with the
    // checksum; an id adds 8. The flags go in as raw bytes, which is how the table can spell zero
    // as the two-byte varint 0x80 0x00.
    Bytes data = {net};
    data.insert(data.end(), pair.spend_public.begin(), pair.spend_public.end());
    data.insert(data.end(), view_public.begin(), view_public.end());
    data.insert(data.end(), flags.begin(), flags.end());
    // The id follows with_id and not the flags, so flags of 2 with with_id false give a text that
    // announces an id and doesn't carry one.
    if (with_id) data.insert(data.end(), kPaymentId.begin(), kPaymentId.end());
    // The checksum is the first four bytes of the Keccak-256 over everything before it, so it must
    // be computed last. Because it is right even for bad flags, a refusal of such a text comes
    // from its contents.
    const auto check = keccak::keccak256(data);
    data.insert(data.end(), check.begin(), check.begin() + 4);
    return xmr_tx::base58::encode(data);
  }

  // The text with one character at `at` replaced by another of the alphabet.
  static std::string changed(std::string text, std::size_t at) {
    // An 'A' becomes 'B' and anything else becomes 'A', so the character always differs and stays
    // within the base58 alphabet; the length stays right too. The index must lie inside the text.
    text[at] = text[at] == 'A' ? 'B' : 'A';
    return text;
  }

  // A well-formed SLVB address for the network, under that network's own prefix, so the parser has
  // a real one to recognise.
  static std::string slvb(Network n) {
    Hash256 payload{};
    // Bytes 0, 7, 14 and so on up to 31 * 7 = 217, which still fits in a byte without wrapping.
    for (std::size_t i = 0; i < 32; ++i) payload.bytes[i] = static_cast<std::uint8_t>(i * 7);
    return *address::encode(NetworkParams::of(n).address_prefix, payload);
  }

  // Eight different bytes, none of them zero, so an id that came back shifted, reversed or blank
  // would not compare equal.
  static constexpr std::array<std::uint8_t, 8> kPaymentId = {1, 2, 3, 4, 5, 6, 7, 8};
  XmrViewPair pair;
  Key32 view_public{};
  std::string stagenet, stagenet_sub, stagenet_integrated;
};

// Reads every text for stagenet, so the stagenet texts are the accepted ones and a sound mainnet
// or testnet address counts as another network's.
TEST_F(AddressTexts, EachTextGetsItsRefusal) {
  struct Case {
    std::string text;
    std::optional<Kind> refusal;  // nothing: accepted
    const char* what;
  };
  // A standard address has 95 characters, so index 94 is its last and substr(0, 94) drops one. In
  // base58 a leading 1 stands for a zero byte: 32 ones are a 32-byte key and taken for Solana, 40
  // ones are 40 bytes and refused. The last row is 130 bytes as given but 128 once trimmed.
  const Case cases[] = {
      // Accepted, with or without white space around them.
      {stagenet, std::nullopt, "stagenet standard"},
      {stagenet_sub, std::nullopt, "stagenet subaddress"},
      {stagenet_integrated, std::nullopt, "stagenet integrated"},
      {"  " + stagenet + "\t\n", std::nullopt, "spaces around"},
      {"\u3000" + stagenet_sub + "\u00a0", std::nullopt, "Unicode spaces around"},
      // SLVB addresses of all three networks.
      {slvb(Network::mainnet), Kind::SlvbAddress, "SLVB main"},
      {slvb(Network::testnet), Kind::SlvbAddress, "SLVB test"},
      {slvb(Network::regtest), Kind::SlvbAddress, "SLVB regtest"},
      // Other Monero networks and featured addresses.
      {with_byte(18), Kind::OtherNetwork, "mainnet standard"},
      {with_byte(42), Kind::OtherNetwork, "mainnet subaddress"},
      {with_byte(19, kPaymentId), Kind::OtherNetwork, "mainnet integrated"},
      {with_byte(53), Kind::OtherNetwork, "testnet standard"},
      {with_byte(63), Kind::OtherNetwork, "testnet subaddress"},
      {featured(86, {0}, false), Kind::UnusualKind, "stagenet featured"},
      {featured(86, {2}, true), Kind::UnusualKind, "stagenet featured with id"},
      {featured(70, {1}, false), Kind::OtherNetwork, "mainnet featured"},
      {featured(86, {8}, false), Kind::Invalid, "featured flags above 7"},
      {featured(86, {2}, false), Kind::Invalid, "featured id flag without id"},
      {featured(86, {0x80, 0x00}, false), Kind::UnusualKind, "flags in a two-byte varint"},
      // Broken Monero texts.
      {changed(stagenet, 50), Kind::Invalid, "one character changed"},
      {changed(stagenet, 94), Kind::Invalid, "last character changed"},
      {stagenet.substr(0, 94), Kind::Invalid, "one character short"},
      {stagenet.substr(0, 40) + " " + stagenet.substr(40), Kind::Invalid, "space inside"},
      {with_byte(99), Kind::Invalid, "unknown network byte"},
      {with_byte(24, kPaymentId), Kind::Invalid, "standard with trailing bytes"},
      {with_byte(25), Kind::Invalid, "integrated without its id"},
      // Segregated-witness addresses of any prefix.
      {"bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4", Kind::BitcoinLike, "P2WPKH"},
      {"BC1QW508D6QEJXTDG4Y5R3ZARVARY0C5XW7KV8F3T4", Kind::BitcoinLike, "upper case"},
      {"tb1qqqqqp399et2xygdj5xreqhjjvcmzhxw4aywxecjdzew6hylgvsesrxh6hy", Kind::BitcoinLike, "P2WSH"},
      {"bc1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vqzk5jj0", Kind::BitcoinLike, "taproot"},
      {"ltc1qqqqsyqcyq5rqwzqfpg9scrgwpugpzysn3s44dy", Kind::BitcoinLike, "Litecoin"},
      {"xyz1sqypqnqcyql", Kind::BitcoinLike, "version 16, 2 bytes, unknown prefix"},
      {"bc1qqqqsyqcyq5rqwzqfpg9scrgwpugpzysnqslask", Kind::Invalid, "version 0 with bech32m"},
      {"bc1qqqqsyqcyq5rqwzqfpg9scrgwpugpzysnzsf6edgu", Kind::Invalid, "version 0 of 21 bytes"},
      {"bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t5", Kind::Invalid, "bad checksum"},
      {"bc1qw508d6qejxtdg4y5r3zarvary0C5xw7kv8f3t4", Kind::Invalid, "mixed case"},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1qqqqsyqcyq5rqwzqfpg9scrgwpugpzysnzs23v9ccrydpk8qarc0stdxy4w",
       Kind::Invalid, "valid but over 90 characters"},
      // Base58Check coins with the listed version bytes.
      {"1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa", Kind::BitcoinLike, "Bitcoin P2PKH"},
      {"3J98t1WpEZ73CNmQviecrnyiWrnqRhWNLy", Kind::BitcoinLike, "Bitcoin P2SH"},
      {"D597kHXGdkwkryF9oGhz9Bp1ypTpD1u99Z", Kind::BitcoinLike, "Dogecoin"},
      {"LKDyUEtTR1HXamkiEphisSiBJu6o3ZPE34", Kind::BitcoinLike, "Litecoin"},
      // The same 20 bytes under each listed version byte, and under three others.
      {"14fMLrCKV5dFq1sK4udVdZcLtDUoRLA4wC", Kind::BitcoinLike, "version 0"},
      {"35MNGPgm2ywdvBZkC1J64ByH2jmWx9oSUw", Kind::BitcoinLike, "version 5"},
      {"9v6d1Ekf73pXpYwDc8xWJKbejK9Z68vY42", Kind::BitcoinLike, "version 22"},
      {"D8oSt78xnVXYN23uoVd4BKmwmMD6kyiWXa", Kind::BitcoinLike, "version 30"},
      {"LNtJc4W9ZjsK5pZUF3cnuag76Rr5adf3Qw", Kind::BitcoinLike, "version 48"},
      {"MBZWaH6iz6o4igqeHtHRsqDgMSMxyt6ma3", Kind::BitcoinLike, "version 50"},
      {"QQGLT9V2fYW5G9xLVEwykqPyPURWfR3tEx", Kind::BitcoinLike, "version 58"},
      {"mjBJduHJJ74Wc8LvnUbsTUpfkD5WJV1qUt", Kind::BitcoinLike, "version 111"},
      {"2MvuaL8cneSSz7yCHs8uxg8xYF5ygjkL2dh", Kind::BitcoinLike, "version 196"},
      {"TzxKxVcCG68eT1Q6Kxp7gt8Wijk7MHhv2", Kind::Invalid, "version 1"},
      {"AKSDzM3wpEHQdz5JdZHpnSsSMpQVo78YB8", Kind::Invalid, "version 23"},
      {"2NLFBKEv5McurwQLNtZFHAGEKsbEdW42GWG", Kind::Invalid, "version 197"},
      {"3pNF6nfeJcHc413AEd3ezJYvWDY7sA893F", Kind::Invalid, "version byte 7"},
      {"1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNb", Kind::Invalid, "Base58Check checksum"},
      // Ethereum.
      {"0x52908400098527886E0F7030069857D2E4169EE7", Kind::Ethereum, "0x, mixed case"},
      {"0Xde709f2102306220921060314715629080e2fb77", Kind::Ethereum, "0X"},
      {"0x52908400098527886E0F7030069857D2E4169EE", Kind::Invalid, "39 digits"},
      {"0x52908400098527886E0F7030069857D2E4169EE71", Kind::Invalid, "41 digits"},
      {"0x52908400098527886E0F7030069857D2E4169EEg", Kind::Invalid, "not hex"},
      // Solana keys.
      {"TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA", Kind::Solana, "43 characters"},
      {"EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v", Kind::Solana, "44 characters"},
      {"11111111111111111111111111111111", Kind::Solana, "32 zero bytes"},
      {"1111111111111111111111111111111111111111", Kind::Invalid, "40 zero bytes"},
      {"EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1vv", Kind::Invalid, "45 characters"},
      {"EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1O", Kind::Invalid, "O is no base58"},
      {"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz", Kind::Invalid, "more than 32 bytes"},
      // Lengths.
      {"", Kind::Invalid, "empty"},
      {"   \t ", Kind::Invalid, "spaces only"},
      {std::string(129, 'a'), Kind::Invalid, "129 bytes"},
      {" " + std::string(128, 'a') + " ", Kind::Invalid, "128 bytes inside spaces"},
  };
  for (const Case& c : cases) {
    const Result<XmrAddress, XmrAddressError> got = parse_address(c.text, MoneroNetwork::Stagenet);
    if (c.refusal) {
      // Comparing the whole result checks both that parsing failed and that it failed for this
      // reason. As an EXPECT it lets the remaining rows run after a mismatch.
      EXPECT_EQ(got, fail(XmrAddressError{*c.refusal})) << c.what << ": " << c.text;
    } else {
      // This one must stop the test, because the next lines read through the result.
      ASSERT_TRUE(got.has_value()) << c.what << ": " << c.text;
      EXPECT_EQ(got->network, MoneroNetwork::Stagenet);
      // Formatting the parsed address must give back the text without its surrounding white space,
      // the Unicode spaces U+3000 and U+00A0 included, so parsing has lost nothing.
      EXPECT_EQ(got->fmt(), unicode::trim_white_space(c.text)) << c.what;
    }
  }
}

// Looks inside the parsed addresses, where the table above goes no further than the network and
// the text. The results are dereferenced directly because the same texts are accepted rows there.
TEST_F(AddressTexts, AcceptedAddressesKeepTheirParts) {
  const XmrAddress integrated = *parse_address(stagenet_integrated, MoneroNetwork::Stagenet);
  EXPECT_EQ(integrated.kind, XmrAddressKind::Integrated);
  EXPECT_EQ(integrated.payment_id, std::optional(kPaymentId));
  EXPECT_EQ(integrated.spend_public, pair.spend_public);
  EXPECT_EQ(integrated.view_public, view_public);
  EXPECT_EQ(parse_address(stagenet_sub, MoneroNetwork::Stagenet)->kind, XmrAddressKind::Subaddress);
  const XmrAddress standard = *parse_address(stagenet, MoneroNetwork::Stagenet);
  EXPECT_EQ(standard.kind, XmrAddressKind::Standard);
  // A standard address must have no payment id at all, which is different from an id of zero
  // bytes.
  EXPECT_EQ(standard.payment_id, std::nullopt);
  // The network asked for decides: the stagenet text is another network's
  // for a mainnet reader, the mainnet text is accepted there.
  EXPECT_EQ(parse_address(stagenet, MoneroNetwork::Mainnet), fail(XmrAddressError{Kind::OtherNetwork}));
  // Network byte 18 over the same keys is the mainnet form of this wallet's standard address,
  // which the table refuses when reading for stagenet.
  EXPECT_TRUE(parse_address(with_byte(18), MoneroNetwork::Mainnet).has_value());
}

// The texts are encoded like ordinary stagenet addresses with network byte 24, so length and
// alphabet give no ground for refusal; the key itself has to be checked.
TEST_F(AddressTexts, AKeyThatIsNoPointIsNoMoneroAddress) {
  Key32 off_curve{};
  // The encoding is little-endian, so a first byte of 2 followed by zeros reads as y = 2 with the
  // sign bit clear.
  off_curve[0] = 2;  // y = 2 has no x
  EXPECT_EQ(parse_address(encode_address(24, off_curve, view_public, std::nullopt),
                          MoneroNetwork::Stagenet),
            fail(XmrAddressError{Kind::Invalid}));
  // The same with the keys' places exchanged: the spend key is good again and the view key is off
  // the curve, so checking just one of the two would not pass both halves.
  EXPECT_EQ(parse_address(encode_address(24, pair.spend_public, off_curve, std::nullopt),
                          MoneroNetwork::Stagenet),
            fail(XmrAddressError{Kind::Invalid}));
}

// Pins the messages word for word, so a change of wording has to be made here as well. The seven
// kinds are those the table of texts expects.
TEST(XmrAddressError, Texts) {
  const std::pair<Kind, const char*> texts[] = {
      {Kind::SlvbAddress, "this is a Solvenby (SLVB) address, not a Monero address"},
      {Kind::OtherNetwork, "this Monero address is for another network"},
      {Kind::UnusualKind,
       "this kind of Monero address isn't one other Monero wallets use; ask for their usual address"},
      {Kind::BitcoinLike, "this is a Bitcoin, Litecoin or Dogecoin address, not a Monero address"},
      {Kind::Ethereum, "this is an Ethereum (or USDC) address, not a Monero address"},
      {Kind::Solana, "this is a Solana address, not a Monero address"},
      {Kind::Invalid, "not a valid Monero address (wrong characters, length or checksum)"},
  };
  for (const auto& [kind, text] : texts) EXPECT_EQ(XmrAddressError{kind}.message(), text);
}

}  // namespace
}  // namespace solvenby::xmr
