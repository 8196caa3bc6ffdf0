#include "wallet_core/keys/monero_keys.h"

#include <gtest/gtest.h>

#include "common/hex.h"
#include "common/keccak.h"
#include "wallet_core/keys/key_derivation.h"
#include "xmr_tx/monero_crypto.h"

namespace solvenby::hd {
namespace {

Bytes counting_seed() {
  Bytes seed;
  for (int i = 0; i < 64; ++i) seed.push_back(static_cast<std::uint8_t>(i));
  return seed;
}

// The seed 00 01 .. 3f along m/44'/128'/0'/0/0, worked out apart from this
// code (a plain BIP-32 over secp256k1 in Python): the child key is
// eea1321c..35b61817, and its bytes read little-endian modulo l are:
constexpr const char* kSpend = "01ce3cbf9ea0194dd788fccf86abe1816838f08a1cf6dfa8493f8b3835b61807";

TEST(MoneroKeyDerivation, KnownSpendKeyAndItsViewKey) {
  Result<xmr::MoneroKeys, xmr::XmrKeyError> keys = monero_keys(counting_seed());
  ASSERT_TRUE(keys.has_value());
  EXPECT_EQ(hex::encode(keys->spend.view()), kSpend);
  const xmr_tx::Key32 view = xmr_tx::reduce32(keccak::keccak256(keys->spend.view()));
  EXPECT_TRUE(keys->view.equals(view));
}

TEST(MoneroKeyDerivation, SameSeedSameKeysThroughTheOneBip32Path) {
  const Bytes seed = counting_seed();
  const auto path = monero_path();
  EXPECT_EQ(path, (std::array<std::uint32_t, 5>{44 | kHardened, 128 | kHardened, kHardened, 0, 0}));
  const Secret child = *derive_path(seed, path);
  const xmr::MoneroKeys direct = *xmr::keys_from_bip32_key(child);
  const xmr::MoneroKeys again = *monero_keys(seed);
  EXPECT_TRUE(again.spend.equals(direct.spend.view()));
  EXPECT_TRUE(again.view.equals(direct.view.view()));
  Bytes other = seed;
  other[0] ^= 1;
  EXPECT_FALSE(monero_keys(other)->spend.equals(direct.spend.view()));
}

TEST(MoneroKeyDerivation, ViewPairOfTheSeed) {
  const Bytes seed = counting_seed();
  const xmr::MoneroKeys keys = *monero_keys(seed);
  const xmr::XmrViewPair pair = *monero_view_pair(seed);
  EXPECT_EQ(pair.spend_public, *xmr_tx::public_key_of(keys.spend));
  EXPECT_TRUE(pair.view.equals(keys.view.view()));
}

TEST(MoneroKeyDerivation, UnusableSeedsGiveTheKeyError) {
  // A seed length BIP-32 does not take.
  for (std::size_t n : {0u, 15u, 65u}) {
    EXPECT_EQ(monero_keys(Bytes(n, 1)), fail(xmr::XmrKeyError{})) << n;
    EXPECT_FALSE(monero_view_pair(Bytes(n, 1)).has_value()) << n;
  }
}

}  // namespace
}  // namespace solvenby::hd
