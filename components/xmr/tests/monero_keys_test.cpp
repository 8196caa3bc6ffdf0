/*
 * Checks the path from a 32-byte BIP-32 key to a spend and view key, then to a view pair, and from
 * there to address text and hex keys. Expected values come from fixed vectors or are worked out
 * again with the curve, hash and base58 helpers, so a mistake in the derivation can't confirm
 * itself. The address tests build on the pair, and the pair on the derived keys, so a fault in the
 * derivation can show up in the later tests too. The refusals cover wrong lengths, scalars not
 * below l and a zero spend key.
 */
#include "xmr/monero_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "common/ed25519_field.h"
#include "common/hex.h"
#include "common/keccak.h"
#include "xmr_tx/monero_base58.h"

namespace solvenby::xmr {
namespace {

// The decoded value is used unchecked, so the text must be valid hex with an even number of
// digits.
Secret secret_hex(std::string_view text) { return Secret{*hex::decode(text)}; }

std::string hex_of(const Secret& s) { return hex::encode(s.view()); }

TEST(MoneroKeys, SpendIsTheKeyReducedAndViewItsHash) {
  struct Case {
    const char* bip32_key;
    const char* spend;  // the bytes read little-endian, modulo l
  };
  // In little-endian form l starts with the byte 0xed, so l + 5 starts with 0xf2 and nothing
  // carries. The last input is 15 times l plus the remainder shown, so taking l away once would
  // not be enough.
  const Case cases[] = {
      // Below l: unchanged.
      {"0100000000000000000000000000000000000000000000000000000000000000",
       "0100000000000000000000000000000000000000000000000000000000000000"},
      // l + 5 reduces to 5.
      {"f2d3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010",
       "0500000000000000000000000000000000000000000000000000000000000000"},
      // 2^256 - 1 modulo l.
      {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
       "1c95988d7431ecd670cf7d73f45befc6feffffffffffffffffffffffffffff0f"},
  };
  for (const Case& c : cases) {
    Result<MoneroKeys, XmrKeyError> keys = keys_from_bip32_key(secret_hex(c.bip32_key));
    ASSERT_TRUE(keys.has_value()) << c.bip32_key;
    EXPECT_EQ(hex_of(keys->spend), c.spend) << c.bip32_key;
    // The hash is taken over the reduced spend key, not the BIP-32 input: for l + 5 it covers the
    // bytes of 5.
    const Key32 view = xmr_tx::reduce32(keccak::keccak256(keys->spend.view()));
    EXPECT_TRUE(keys->view.equals(view)) << c.bip32_key;
    EXPECT_TRUE(xmr_tx::is_canonical_scalar(keys->view.view()));
  }
}

TEST(MoneroKeys, RefusesKeysThatGiveNoScalars) {
  // Not 32 bytes; l itself (spend 0).
  EXPECT_FALSE(keys_from_bip32_key(Secret(31)).has_value());
  EXPECT_FALSE(keys_from_bip32_key(Secret(33)).has_value());
  // This input has the right length, so only its value can be the reason for the refusal.
  EXPECT_EQ(keys_from_bip32_key(
                secret_hex("edd3e1445f72780d9a53b4c00aff3a3a23aadcd8e1f093c057572746774a0d9b")),
            fail(XmrKeyError{}));
}

TEST(MoneroKeys, WipeZeroesBothKeys) {
  // Decodes to 32 bytes of 0x77, which is above l, so the spend key held before the wipe is a
  // reduced, non-zero value.
  MoneroKeys keys = *keys_from_bip32_key(secret_hex(std::string(64, '7')));
  keys.wipe();
  EXPECT_TRUE(keys.spend.equals(Bytes(32, 0)));
  EXPECT_TRUE(keys.view.equals(Bytes(32, 0)));
}

class ViewPairs : public ::testing::Test {
 protected:
  // The last byte is the most significant and is zero, so the value is below l and the spend key
  // is these bytes unchanged. GoogleTest builds a new fixture for each test, so a test may
  // overwrite the keys without touching the others.
  MoneroKeys keys = *keys_from_bip32_key(secret_hex(
      "1f2e3d4c5b6a79880716253443526170f1e2d3c4b5a69788796a5b4c3d2e1f00"));
};

TEST_F(ViewPairs, PairIsPublicSpendAndViewCopy) {
  const std::optional<XmrViewPair> pair = view_pair_from_keys(keys);
  ASSERT_TRUE(pair.has_value());
  Key32 spend{};
  std::copy(keys.spend.view().begin(), keys.spend.view().end(), spend.begin());
  namespace f = ed25519_field;
  // The public half is worked out here as spend times the base point. The view half stays a secret
  // scalar, since subaddresses can't be derived from a public view key.
  EXPECT_EQ(pair->spend_public, f::compress(f::mul(spend, f::base_point())));
  EXPECT_TRUE(pair->view.equals(keys.view.view()));
}

TEST_F(ViewPairs, RefusesAViewKeyThatIsNotCanonical) {
  // 32 bytes of 0xff have the right length but are far above l, so the refusal comes from the
  // range.
  Secret over(32);
  std::fill(over.data(), over.data() + 32, 0xff);
  keys.view = std::move(over);
  EXPECT_FALSE(view_pair_from_keys(keys).has_value());
  // Putting a canonical view key back first removes the earlier reason, so the second refusal can
  // only come from the spend key.
  keys.view = Secret(32);  // zero is canonical, but zero spend is not usable
  keys.spend = Secret(32);
  EXPECT_FALSE(view_pair_from_keys(keys).has_value());
}

TEST_F(ViewPairs, AddressesHaveTheirNetworkBytesAndKeys) {
  const XmrViewPair pair = *view_pair_from_keys(keys);
  struct Case {
    MoneroNetwork network;
    std::uint32_t account, index;
    std::uint8_t first_byte;
  };
  // Only account 0, index 0 has the primary address byte. Account 1, index 0 is a subaddress
  // already, hence 36 and not 24 on stagenet.
  const Case cases[] = {
      {MoneroNetwork::Stagenet, 0, 0, 24}, {MoneroNetwork::Stagenet, 0, 1, 36},
      {MoneroNetwork::Stagenet, 0, 2, 36}, {MoneroNetwork::Stagenet, 1, 0, 36},
      {MoneroNetwork::Mainnet, 0, 0, 18},  {MoneroNetwork::Mainnet, 0, 1, 42},
      {MoneroNetwork::Testnet, 0, 0, 53},  {MoneroNetwork::Testnet, 0, 1, 63},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> text = address_string(pair, c.network, c.account, c.index);
    ASSERT_TRUE(text.has_value());
    // The 69 raw bytes are 1 network byte, two 32-byte keys and a 4-byte checksum. Monero's base58
    // turns each 8 bytes into 11 characters and the last 5 into 7, so 8 * 11 + 7 = 95.
    EXPECT_EQ(text->size(), 95u);
    const Bytes raw = *xmr_tx::base58::decode(*text);
    ASSERT_EQ(raw.size(), 69u);
    EXPECT_EQ(raw[0], c.first_byte);
    // The checksum is the first 4 bytes of Keccak-256 over the 65 bytes before it, network byte
    // included.
    const auto check = keccak::keccak256(ByteView(raw).first(65));
    EXPECT_TRUE(std::equal(check.begin(), check.begin() + 4, raw.begin() + 65));
    if (c.account == 0 && c.index == 0) {
      EXPECT_EQ(*text, *primary_address_string(pair, c.network));
      EXPECT_TRUE(std::equal(pair.spend_public.begin(), pair.spend_public.end(), raw.begin() + 1));
      // The address holds the public view key, from byte 33 on, while the pair holds the secret
      // one, so it is multiplied out before the comparison.
      EXPECT_EQ(xmr_tx::public_key_of(pair.view),
                std::optional<Key32>(*reinterpret_cast<const Key32*>(raw.data() + 33)));
    } else {
      // Both keys of a subaddress differ from the primary ones, so they are derived again from the
      // pair for this account and index.
      const auto sub = *xmr_tx::subaddress_keys(pair.view, pair.spend_public, c.account, c.index);
      EXPECT_TRUE(std::equal(sub.spend_public.begin(), sub.spend_public.end(), raw.begin() + 1));
      EXPECT_TRUE(std::equal(sub.view_public.begin(), sub.view_public.end(), raw.begin() + 33));
    }
  }
  EXPECT_NE(*address_string(pair, MoneroNetwork::Stagenet, 0, 1),
            *address_string(pair, MoneroNetwork::Stagenet, 0, 2));
}

TEST_F(ViewPairs, HexKeysAreLowerCaseSpendFirst) {
  const auto pair = seed_pair_encode(keys);
  ASSERT_TRUE(pair.has_value());
  EXPECT_EQ(pair->first.text(), hex_of(keys.spend));
  EXPECT_EQ(pair->second.text(), hex_of(keys.view));
  EXPECT_EQ(pair->first.size(), 64u);
  // The view key has a good length here, so the 31-byte spend key alone causes the refusal.
  MoneroKeys short_keys;
  short_keys.spend = Secret(31);
  short_keys.view = Secret(32);
  EXPECT_FALSE(seed_pair_encode(short_keys).has_value());
}

TEST(MoneroErrors, Texts) {
  EXPECT_EQ(XmrKeyError{}.message(), "the Monero keys couldn't be derived from the recovery phrase");
  EXPECT_EQ(XmrTestnetOnly{}.message(),
            "XMR works on Monero's test network only until its security review");
}

}  // namespace
}  // namespace solvenby::xmr
