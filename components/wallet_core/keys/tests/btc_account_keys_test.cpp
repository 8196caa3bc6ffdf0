/*
 * Checks the Bitcoin and Litecoin account keys made from one fixed seed, then the signer built
 * from the same seed. The key tests compare account keys, descriptors and addresses with BIP-84's
 * published values and between coins and networks. The signer test funds an in-memory wallet,
 * signs a spend of that output and lets the wallet judge the witness, so keys, descriptor scripts,
 * sighash and signature have to agree with one another.
 */
#include "wallet_core/keys/btc_account_keys.h"

#include <gtest/gtest.h>

#include "btc/address/address_checks.h"
#include "btc/chain_data/sighash.h"
#include "btc/primitives/script.h"
#include "btc/testing/fake_chain.h"
#include "btc/wallet/btc_wallet.h"
#include "common/hex.h"

namespace solvenby {
namespace {

using btc::BtcCoin;
using btc::Keychain;

// The BIP-39 seed of "abandon ... about" without passphrase: BIP-84's vector.
const Bytes kSeed = *hex::decode(
    "5eb00bbddcf069084889a8ab9155568165f5c453ccb85e70811aaed6f6da5fc19a5ac40b389cd370d086206dec8aa6"
    "c43daea6690f20ad3d8d48b2d2ce9e38e4");

// A refused derivation is recorded as a test failure, but default keys are still returned, so the
// calling test runs on and may report further mismatches that follow from it.
btc::BtcAccountKeys keys_of(Network n, BtcCoin coin) {
  auto k = hd::btc_account_keys(kSeed, n, coin);
  EXPECT_TRUE(k) << (k ? "" : k.error().text());
  return k.value_or(btc::BtcAccountKeys{});
}

// A script without an address form gives an empty string, which fails the caller's comparison
// instead of dereferencing an empty result.
std::string address_of(const btc::BtcAccountKeys& k, Keychain chain, std::uint32_t i) {
  const auto keys = btc::DescriptorKeys::make(k.descriptor(chain));
  return btc::btc_address::from_script(*keys->script_at(i), btc::btc_network_of(k.network))
      .value_or("");
}

TEST(BtcAccountKeys, MeetBip84Vector) {
  const auto k = keys_of(Network::mainnet, BtcCoin::Bitcoin);
  // BIP-84 publishes this account key as a zpub; its key data is the same.
  EXPECT_EQ(k.account.text(),
            "xpub6CatWdiZiodmUeTDp8LT5or8nmbKNcuyvz7WyksVFkKB4RHwCD3XyuvPEbvqAQY3rAPshWcMLoP2fMFMKH"
            "PJ4ZeZXYVUhLv1VMrjPC7PW6V");
  EXPECT_EQ(hex::encode(k.master_fingerprint), "73c5da0a");
  // The path 84'/0'/0' has three steps, hence depth 3, and its last step is 0', so the child
  // number is the hardened bit alone.
  EXPECT_EQ(k.account.depth, 3);
  EXPECT_EQ(k.account.child_number, btc::kHardened);
  EXPECT_EQ(address_of(k, Keychain::External, 0), "bc1qcr8te4kr609gcawutmrza0j4xv80jy8z306fyu");
  EXPECT_EQ(address_of(k, Keychain::External, 1), "bc1qnjg0jd8228aq7egyzacy8cys3knf9xvrerkf9g");
  EXPECT_EQ(address_of(k, Keychain::Internal, 0), "bc1q8c6fshw2dlwun7ekn9qwf37cu2rn755upcp6el");
  EXPECT_EQ(k.descriptor(Keychain::External).text(),
            "wpkh([73c5da0a/84'/0'/0']" + k.account.text() + "/0/*)");
  EXPECT_EQ(k.descriptor(Keychain::Internal).text(),
            "wpkh([73c5da0a/84'/0'/0']" + k.account.text() + "/1/*)");
}

TEST(BtcAccountKeys, CoinsDifferOnMainAndShareTheTestNetworks) {
  const auto btc_main = keys_of(Network::mainnet, BtcCoin::Bitcoin);
  const auto ltc_main = keys_of(Network::mainnet, BtcCoin::Litecoin);
  EXPECT_NE(btc_main.account, ltc_main.account);
  EXPECT_TRUE(
      ltc_main.descriptor(Keychain::External).text().starts_with("wpkh([73c5da0a/84'/2'/0']xpub"));
  for (Network n : {Network::testnet, Network::regtest}) {
    const auto b = keys_of(n, BtcCoin::Bitcoin);
    const auto l = keys_of(n, BtcCoin::Litecoin);
    EXPECT_EQ(b.account, l.account);
    EXPECT_EQ(b.descriptor(Keychain::Internal), l.descriptor(Keychain::Internal));
    EXPECT_NE(b, l);  // the coin still tells them apart
    EXPECT_TRUE(b.account.text().starts_with("tpub"));
    EXPECT_TRUE(
        b.descriptor(Keychain::External).text().starts_with("wpkh([73c5da0a/84'/1'/0']tpub"));
    // True only when the label and the genesis hash both match, so this asks that at least one of
    // the two separates the coins on a test network, where their account keys are equal.
    EXPECT_NE(
        btc::network_label_of(BtcCoin::Bitcoin, n) == btc::network_label_of(BtcCoin::Litecoin, n) &&
            btc::genesis_hash_of(BtcCoin::Bitcoin, n) == btc::genesis_hash_of(BtcCoin::Litecoin, n),
        true);
  }
}

TEST(BtcAccountKeys, UnusableSeedIsKeyDerivation) {
  // 33 bytes lies inside BIP-32's own range of 16 to 64 and is still refused, so that range alone
  // does not decide what is accepted.
  for (std::size_t size : {0u, 15u, 33u, 65u}) {
    auto k = hd::btc_account_keys(Bytes(size, 7), Network::regtest, BtcCoin::Bitcoin);
    ASSERT_FALSE(k);
    EXPECT_EQ(k.error().text(), "could not derive a Bitcoin key from the recovery seed");
  }
}

// The seed's signer signs inputs the wallet of the same account keys takes
// as its own, with low-R signatures of at most 71 bytes.
TEST(BtcSigner, SignsOwnInputsTheWalletAccepts) {
  auto signer = hd::btc_signer(kSeed, Network::regtest, BtcCoin::Litecoin);
  ASSERT_TRUE(signer);
  EXPECT_EQ((*signer)->account_keys(), keys_of(Network::regtest, BtcCoin::Litecoin));
  auto w = btc::BtcWallet::open_in_memory((*signer)->account_keys());
  ASSERT_TRUE(w);
  const auto keys =
      btc::DescriptorKeys::make((*signer)->account_keys().descriptor(Keychain::External));
  const btc::Transaction funding = btc::test::foreign_payment(*keys->script_at(2), 90'000, 1);
  // The wallet must have seen the funding block first: it can only judge the spend against an
  // output it knows, here the external script at index 2.
  ASSERT_TRUE(w->apply_update(btc::test::next_block(*w, {funding})));

  btc::Transaction spend;
  btc::TxIn in;
  in.prevout = {funding.txid(), 0};
  spend.inputs = {in};
  spend.outputs = {{80'000, Bytes(22, 1)}};
  for (std::uint32_t round = 0; round < 16; ++round) {
    spend.lock_time = round;  // another hash each round
    const auto pub = *keys->key_at(2);
    // For a P2WPKH input BIP-143 signs over the P2PKH script of the key's hash, and over the
    // amount spent. The 90,000 must therefore equal the funding output's value, or the signature
    // would cover another hash than the one the wallet computes.
    const Hash256 hash =
        *btc::bip143_sighash_all(spend, 0, btc::script::p2pkh(btc::hash160(pub)), 90'000);
    auto der = (*signer)->sign(Keychain::External, 2, hash);
    ASSERT_TRUE(der);
    EXPECT_LE(der->size(), 71u);  // low R: R fits 32 bytes without a sign byte
    EXPECT_TRUE(btc::verify_ecdsa(*der, pub, hash));
    // The witness carries the DER signature with the hash type byte appended, then the public key.
    // The sign call returns the DER part alone, which is why the byte is added after the direct
    // check above.
    Bytes sig = *der;
    sig.push_back(btc::kSighashAll);
    spend.inputs[0].witness = {sig, Bytes(pub.begin(), pub.end())};
    EXPECT_TRUE(w->verify_own_signatures(spend));
  }
  // The key of another index does not satisfy the output.
  const auto other = *keys->key_at(3);
  // This signature is correct for key 3 and its own hash. It has to fail because key 3 does not
  // hash to the program in the output at index 2.
  const Hash256 hash =
      *btc::bip143_sighash_all(spend, 0, btc::script::p2pkh(btc::hash160(other)), 90'000);
  Bytes sig = *(*signer)->sign(Keychain::External, 3, hash);
  sig.push_back(btc::kSighashAll);
  spend.inputs[0].witness = {sig, Bytes(other.begin(), other.end())};
  EXPECT_FALSE(w->verify_own_signatures(spend));
  // An address index is an unhardened step, so 2^31 is the first value refused.
  EXPECT_FALSE((*signer)->sign(Keychain::External, btc::kHardened, hash));
}

}  // namespace
}  // namespace solvenby
