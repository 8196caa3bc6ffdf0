// The output scanner on payments made here the way a sender makes them: to
// the primary address and to subaddresses, by the main key and by
// additional keys, with and without view tags; amounts must open their
// commitments, and the key offset must give the output's one-time key.
// (Real chain payments are judged by the block scan's interop test.)
#include "xmr_tx/monero_scan.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include "xmr_tx/testing/fake_payment.h"

namespace solvenby::xmr_tx {
namespace {

using testing::PaymentOptions;
using testing::Recipient;

struct Wallet {
  Secret spend = testing::small_scalar(123457);
  Secret view = testing::small_scalar(987653);
  Key32 spend_public = testing::point_of(spend);
  Key32 view_public = testing::point_of(view);
  Recipient primary(std::uint64_t amount) const { return {spend_public, view_public, amount, false}; }
  Recipient sub(std::uint32_t i, std::uint64_t amount) const {
    auto k = *subaddress_keys(view, spend_public, 0, i);
    return {k.spend_public, k.view_public, amount, true};
  }
};

TEST(MoneroScanConstants, CommitmentBaseIsAPrimeOrderPoint) {
  // Real chain amounts open against it (the block scan's interop test).
  EXPECT_EQ(crypto_core_ed25519_is_valid_point(commitment_base().data()), 1);
}

TEST(MoneroScanExtra, KeysAreReadUntilTheFieldStopsParsing) {
  Bytes extra{0x01};
  extra.resize(33, 0x11);
  extra.insert(extra.end(), {0x02, 0x03, 0xaa, 0xbb, 0xcc});  // a nonce, skipped
  extra.insert(extra.end(), {0x04, 0x02});
  extra.resize(extra.size() + 64, 0x22);
  EXPECT_EQ(extra_keys(extra).count(), 3u);
  Bytes forged{0x04, 0xff, 0x01};  // 127... keys claimed, 1 byte left
  EXPECT_EQ(extra_keys(forged).count(), 0u);
  Bytes unknown{0x7f, 0x01};
  EXPECT_EQ(extra_keys(unknown).count(), 0u);
}

struct FoundCase {
  const char* name;
  std::vector<std::pair<int, std::uint64_t>> to;  // (minor index or -1 for a stranger, amount)
  PaymentOptions options;
};

TEST(MoneroScanOutputs, FindsEveryOutputOfTheWalletWithItsAmountAndKeyOffset) {
  const Wallet w, stranger{testing::small_scalar(55), testing::small_scalar(77)};
  const std::vector<FoundCase> cases = {
      {"primary, main key", {{0, 5000}}, {}},
      {"one subaddress, main key r*D", {{3, 700}}, {}},
      {"subaddresses and primary, additional keys", {{0, 1}, {2, 20}, {5, 300}}, {.additional_keys = true}},
      {"no view tags", {{0, 9}, {-1, 10}}, {.drop_view_tags = true}},
      {"a stranger's output beside ours", {{-1, 1}, {0, 2}}, {}},
      {"miner transaction, clear amounts", {{0, 600'000'000'000}}, {.miner = true}},
      {"zero amount", {{0, 0}}, {}},
  };
  for (const FoundCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Recipient> to;
    for (auto [minor, amount] : c.to)
      to.push_back(minor < 0 ? stranger.primary(amount) : minor == 0 ? w.primary(amount) : w.sub(minor, amount));
    const Transaction tx = testing::pay(to, c.options);
    auto scanner = OutputScanner::make(w.spend_public, w.view);
    ASSERT_TRUE(scanner);
    for (std::uint32_t i = 1; i <= 10; ++i) ASSERT_TRUE(scanner->add_subaddress(0, i));
    auto found = scanner->scan(tx, Hash32{}, 500);
    ASSERT_TRUE(found);
    std::size_t want = 0;
    for (std::size_t i = 0; i < c.to.size(); ++i) {
      if (c.to[i].first < 0) continue;
      ASSERT_LT(want, found->size());
      const FoundOutput& f = (*found)[want++];
      EXPECT_EQ(f.index, i);
      EXPECT_EQ(f.global_index, 500 + i);
      EXPECT_EQ(f.amount, c.to[i].second);
      EXPECT_EQ(f.subaddress.has_value(), c.to[i].first > 0);
      if (f.subaddress) {
        EXPECT_EQ(f.subaddress->index, static_cast<std::uint32_t>(c.to[i].first));
      }
      // x = b + offset opens the one-time key.
      Secret x(32);
      crypto_core_ed25519_scalar_add(x.data(), w.spend.data(), f.key_offset.data());
      EXPECT_EQ(testing::point_of(x), f.key);
      EXPECT_TRUE(key_image(x, f.key).has_value());
    }
    EXPECT_EQ(found->size(), want);
  }
}

TEST(MoneroScanOutputs, SubaddressesOutsideTheTableAreNotFound) {
  const Wallet w;
  auto scanner = OutputScanner::make(w.spend_public, w.view);
  ASSERT_TRUE(scanner->add_subaddress(0, 1));
  auto found = scanner->scan(testing::pay({w.sub(2, 5)}), Hash32{}, 0);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->empty());
}

TEST(MoneroScanOutputs, RefusesWhatItCannotTrust) {
  const Wallet w;
  auto scanner = OutputScanner::make(w.spend_public, w.view);
  // An amount that does not open its commitment.
  auto bad = scanner->scan(testing::pay({w.primary(5)}, {.wrong_commitment = true}), Hash32{}, 0);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), ScanFailure::Invalid);
  // An encrypted-amount part cut short.
  Transaction cut = testing::pay({w.primary(5)});
  cut.blob.resize(cut.blob.size() - 1);
  cut.base_len = cut.blob.size();
  ASSERT_FALSE(scanner->scan(cut, Hash32{}, 0));
  // A version this wallet does not know.
  Transaction v3 = testing::pay({w.primary(5)});
  v3.prefix.version = 3;
  auto newer = scanner->scan(v3, Hash32{}, 0);
  ASSERT_FALSE(newer);
  EXPECT_EQ(newer.error(), ScanFailure::Unsupported);
}

TEST(MoneroScanKeys, KeyImageRefusesANonCanonicalSecret) {
  Secret high(32);
  std::memset(high.data(), 0xff, 32);
  EXPECT_FALSE(key_image(high, testing::point_of(testing::small_scalar(3))));
}

}  // namespace
}  // namespace solvenby::xmr_tx
