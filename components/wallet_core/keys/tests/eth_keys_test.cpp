#include "wallet_core/keys/eth_keys.h"

#include <gtest/gtest.h>

#include <limits>

#include "common/hex.h"
#include "wallet_core/keys/recovery_phrase.h"

namespace solvenby {
namespace {

// The development mnemonic every Ethereum tool ships with; its first
// accounts along m/44'/60'/0'/0/i are published with those tools.
Secret dev_seed() {
  const auto phrase = recovery_phrase::parse(
      "test test test test test test test test test test test junk");
  EXPECT_TRUE(phrase.has_value());
  return recovery_phrase::seed(*phrase);
}

TEST(EthAccountKeys, DevelopmentMnemonicAccounts) {
  const Secret seed = dev_seed();
  const std::pair<std::int32_t, const char*> accounts[] = {
      {0, "0xf39Fd6e51aad88F6F4ce6aB8827279cffFb92266"},
      {1, "0x70997970C51812dc3A010C7d01b50e0d17dc79C8"},
      {2, "0x3C44CdDdB6a900fa2b585dd299e03d12FA4293BC"},
  };
  for (const auto& [index, want] : accounts) {
    const auto key = hd::eth_account(seed.view(), index);
    ASSERT_TRUE(key) << index;
    EXPECT_EQ(key->depth, 5);
    EXPECT_EQ(key->child_number, static_cast<std::uint32_t>(index));
    EXPECT_EQ(keys::eth_address(key->key)->to_string(), want);
  }
  // Account 0 is the first account, and the same key as the one BIP-32 path.
  const auto first = hd::eth_first_account(seed.view());
  const auto path = hd::eth_path(0);
  EXPECT_TRUE(first->key.equals(hd::derive_path(seed.view(), path)->view()));
}

TEST(EthAccountKeys, Refusals) {
  const Secret seed = dev_seed();
  using Kind = eth::EthAccountError::Kind;
  EXPECT_EQ(hd::eth_account(seed.view(), -1).error().kind, Kind::OutOfRange);
  EXPECT_EQ(hd::eth_account(seed.view(), std::numeric_limits<std::int32_t>::min()).error().kind,
            Kind::OutOfRange);
  EXPECT_TRUE(hd::eth_account(seed.view(), std::numeric_limits<std::int32_t>::max()));
  EXPECT_EQ(hd::eth_account(ByteView(seed.view()).first(20), 0).error().kind, Kind::Derivation);
}

eth::EthTransfer sample_transfer(std::uint64_t nonce) {
  eth::EthPayment pay;
  pay.amount = 1'000'000'000'000'000;
  pay.to.bytes.fill(0x42);
  return eth::build_transfer(pay, nonce, {30'000'000'000, 1'000'000'000}).value();
}

// Whether the signature recovers to the account is checked by an
// independent decoder in the eth interop test; here: the RFC 6979 nonce
// makes the same transfer sign to the same bytes, and another transfer to
// other bytes.
TEST(EthSigning, Deterministic) {
  const Secret seed = dev_seed();
  const auto key = hd::eth_first_account(seed.view());
  const eth::EthTransfer t = sample_transfer(3);
  const auto a = keys::eth_sign_transaction(t, key->key);
  const auto b = keys::eth_sign_transaction(t, key->key);
  const auto c = keys::eth_sign_transaction(sample_transfer(4), key->key);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->raw, b->raw);
  EXPECT_EQ(a->hash, b->hash);
  EXPECT_EQ(a->nonce, 3u);
  EXPECT_NE(a->raw, c->raw);
}

TEST(EthSigning, WalletAccountSignsOrNamesTheFailure) {
  const eth::EthTransfer t = sample_transfer(0);
  WalletKeys keys = WalletKeys::make(dev_seed(), Network::testnet);
  const auto signed_tx = keys::eth_account_for_wallet(keys, t);
  ASSERT_TRUE(signed_tx);
  const auto key = hd::eth_first_account(keys.seed.view());
  EXPECT_EQ(signed_tx->raw, keys::eth_sign_transaction(t, key->key)->raw);

  WalletKeys short_seed = WalletKeys::make(Secret(Bytes(20, 1)), Network::testnet);
  EXPECT_EQ(keys::eth_account_for_wallet(short_seed, t).error(),
            "that Ethereum account can't be derived; use the next one");
}

TEST(EthSigning, NoValidKeyNoSignature) {
  const eth::EthTransfer t = sample_transfer(0);
  EXPECT_FALSE(keys::eth_sign_transaction(t, Secret(32)));           // zero
  EXPECT_FALSE(keys::eth_sign_transaction(t, Secret(Bytes(32, 0xff))));  // above the order
  EXPECT_FALSE(keys::eth_sign_transaction(t, Secret(Bytes(31, 1))));
  EXPECT_FALSE(keys::eth_address(Secret(32)));
}

}  // namespace
}  // namespace solvenby
