// The OpenCL kernels on the CPU device of a software OpenCL runtime (pocl),
// checked against the CPU KawPoW: dataset items against the epoch's own
// items, and the search over a small dataset prefix against a reference
// whose rounds are themselves checked against KawpowEpoch::hash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "common/testing/outside_program.h"
#include "miner/gpu/gpu_miner.h"
#include "pow_algos/keccak.h"
#include "pow_algos/progpow.h"

namespace solvenby {
namespace {

namespace pp = pow_algos::progpow;
using pow_algos::KawpowEpoch;

constexpr std::uint32_t kSeal[15] = {0x72, 0x41, 0x56, 0x45, 0x4E, 0x43, 0x4F, 0x49,
                                     0x4E, 0x4B, 0x41, 0x57, 0x50, 0x4F, 0x57};

// KawPoW's final hash over any dataset: `entry(i)` gives the 64 words of
// 256-byte entry i of `entries`.
Hash256 reference_hash(const std::function<std::array<std::uint32_t, 64>(std::uint32_t)>& entry,
                       std::uint32_t entries, const std::array<std::uint32_t, 4096>& l1,
                       std::uint64_t height, const Hash256& header, std::uint64_t nonce) {
  std::array<std::uint32_t, 25> st{};
  for (int i = 0; i < 8; ++i) {
    std::memcpy(&st[i], header.data() + 4 * i, 4);
  }
  st[8] = static_cast<std::uint32_t>(nonce);
  st[9] = static_cast<std::uint32_t>(nonce >> 32);
  for (int i = 10; i < 25; ++i) st[i] = kSeal[i - 10];
  pow_algos::keccak_f800(st);
  std::array<std::uint32_t, 8> seed;
  std::copy_n(st.begin(), 8, seed.begin());
  std::uint32_t mix[16][32];
  for (std::uint32_t l = 0; l < 16; ++l) {
    auto m = pp::fill_mix(static_cast<std::uint64_t>(seed[1]) << 32 | seed[0], l);
    std::copy(m.begin(), m.end(), mix[l]);
  }
  for (std::uint32_t r = 0; r < 64; ++r) {
    auto prog = pp::program_init(height / 3);
    int dc = 0, sc = 0;
    const auto e = entry(mix[r % 16][0] % entries);
    for (int i = 0; i < 18; ++i) {
      if (i < 11) {
        const int src = prog.src[sc++ % 32], dst = prog.dst[dc++ % 32];
        const std::uint32_t sel = prog.rnd.next();
        for (auto& lane : mix) lane[dst] = pp::merge(lane[dst], l1[lane[src] % 4096], sel);
      }
      const std::uint32_t s = prog.rnd.next() % 992;
      const int a = static_cast<int>(s % 32);
      int b = static_cast<int>(s / 32);
      if (b >= a) ++b;
      const std::uint32_t sel1 = prog.rnd.next();
      const int dst = prog.dst[dc++ % 32];
      const std::uint32_t sel2 = prog.rnd.next();
      for (auto& lane : mix)
        lane[dst] = pp::merge(lane[dst], pp::math(lane[a], lane[b], sel1), sel2);
    }
    for (int k = 0; k < 4; ++k) {
      const int dst = k == 0 ? 0 : prog.dst[dc++ % 32];
      const std::uint32_t sel = prog.rnd.next();
      for (std::uint32_t l = 0; l < 16; ++l) {
        mix[l][dst] = pp::merge(mix[l][dst], e[((l ^ r) % 16) * 4 + k], sel);
      }
    }
  }
  std::uint32_t digest[8];
  std::fill(std::begin(digest), std::end(digest), pp::kFnvOffset);
  for (int l = 0; l < 16; ++l) {
    std::uint32_t h = pp::kFnvOffset;
    for (int i = 0; i < 32; ++i) h = pp::fnv1a(h, mix[l][i]);
    digest[l % 8] = pp::fnv1a(digest[l % 8], h);
  }
  st = {};
  for (int i = 0; i < 8; ++i) st[i] = seed[i];
  for (int i = 0; i < 8; ++i) st[8 + i] = digest[i];
  for (int i = 16; i < 25; ++i) st[i] = kSeal[i - 16];
  pow_algos::keccak_f800(st);
  Hash256 out;
  std::memcpy(out.bytes.data(), st.data(), 32);
  return out;
}

class GpuKernels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto e = KawpowEpoch::create(0);
    ASSERT_TRUE(e.has_value());
    epoch_ = new KawpowEpoch(std::move(*e));
    std::copy_n(epoch_->l1_cache().begin(), 4096, l1_.begin());
  }
  static void TearDownTestSuite() { delete epoch_; }

  void SetUp() override {
    auto m = GpuMiner::open(0, CL_DEVICE_TYPE_CPU);
    SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(m.has_value(), "no OpenCL CPU device: " << m.error());
    miner_.emplace(std::move(*m));
  }

  static inline KawpowEpoch* epoch_ = nullptr;
  static inline std::array<std::uint32_t, 4096> l1_{};
  std::optional<GpuMiner> miner_;
};

TEST_F(GpuKernels, ReferenceAgreesWithTheEpochHash) {
  // The test's reference over the epoch's full dataset equals KawpowEpoch::hash.
  Hash256 header;
  header.bytes.fill(0x3c);
  const auto entries = static_cast<std::uint32_t>(epoch_->item_count() / 2);
  auto full = [&](std::uint32_t i) {
    std::array<std::uint32_t, 64> w;
    for (std::uint32_t k = 0; k < 4; ++k) {
      const auto node = epoch_->dataset_item(4 * i + k);
      std::copy_n(node.w, 16, w.begin() + 16 * k);
    }
    return w;
  };
  for (std::uint64_t nonce : {0ULL, 77ULL}) {
    auto want = epoch_->hash(31, header, nonce);
    ASSERT_TRUE(want.has_value());
    EXPECT_EQ(reference_hash(full, entries, l1_, 31, header, nonce), want->final_hash);
  }
}

TEST_F(GpuKernels, DatasetItemsEqualTheCpuItems) {
  constexpr std::uint64_t kItems = 4096 + 3;  // a partial last launch of nothing special
  ASSERT_EQ(miner_->build_dag_prefix(*epoch_, kItems).value_or(0), kItems);
  auto words = miner_->read_dag_words(0, kItems);
  ASSERT_TRUE(words.has_value()) << words.error();
  for (std::uint32_t i = 0; i < kItems; ++i) {
    const auto node = epoch_->dataset_item(i);
    ASSERT_TRUE(std::equal(node.w, node.w + 16, words->begin() + 16 * i)) << "item " << i;
  }
}

TEST_F(GpuKernels, SearchFindsExactlyTheReferenceWinners) {
  constexpr std::uint64_t kItems = 16384;  // 4,096 search items
  ASSERT_TRUE(miner_->build_dag_prefix(*epoch_, kItems).has_value());
  auto words = *miner_->read_dag_words(0, kItems);
  auto small = [&](std::uint32_t i) {
    std::array<std::uint32_t, 64> w;
    std::copy_n(words.begin() + 64 * i, 64, w.begin());
    return w;
  };
  Hash256 header;
  for (int i = 0; i < 32; ++i) header.bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const std::uint64_t height = 31;
  const std::uint64_t start = (1ULL << 32) - 40;  // the nonce crosses into its high word
  std::vector<U256> hashes;
  for (std::uint64_t n = start; n < start + 256; ++n) {
    hashes.push_back(
        U256::from_be_bytes(reference_hash(small, kItems / 4, l1_, height, header, n).bytes));
  }
  std::vector<U256> sorted = hashes;
  std::sort(sorted.begin(), sorted.end());
  const U256 target = sorted[7];  // equal to a hash: that one wins too
  std::vector<std::uint64_t> want;
  for (std::uint64_t i = 0; i < hashes.size(); ++i) {
    if (hashes[i] <= target) want.push_back(start + i);
  }
  auto got = miner_->search(*epoch_, header, height, target, start, 256);
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(*got, want);

  // A count that is not a multiple of 16 is rounded up; 0 finds nothing.
  auto all = miner_->search(*epoch_, header, height, U256::max(), start, 20);
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->size(), 32u);
  EXPECT_EQ(all->front(), start);
  EXPECT_EQ(all->back(), start + 31);
  EXPECT_TRUE(miner_->search(*epoch_, header, height, U256::max(), start, 0)->empty());
  // More winners than slots: only 64 are recorded.
  EXPECT_EQ(miner_->search(*epoch_, header, height, U256::max(), start, 256)->size(), 64u);

  // The fourth period evicts the first period's kernel.
  for (std::uint64_t h : {34ULL, 37ULL, 40ULL}) {
    ASSERT_TRUE(miner_->search(*epoch_, header, h, target, 0, 16).has_value());
  }
  EXPECT_EQ(miner_->period_kernels(), 3u);
  EXPECT_EQ(miner_->oldest_period(), 11u);
}

TEST_F(GpuKernels, CardAnswersTheCpuDoesNotConfirmAreRefused) {
  // A card holding only part of the dataset finds nonces the CPU reference
  // (over the whole dataset) does not confirm: nothing of it is handed on.
  constexpr std::uint64_t kItems = 16384;
  ASSERT_TRUE(miner_->build_dag_prefix(*epoch_, kItems).has_value());
  auto words = *miner_->read_dag_words(0, kItems);
  auto small = [&](std::uint32_t i) {
    std::array<std::uint32_t, 64> w;
    std::copy_n(words.begin() + 64 * i, 64, w.begin());
    return w;
  };
  Hash256 header;
  header.bytes.fill(0x5a);
  U256 best = U256::max();
  for (std::uint64_t n = 0; n < 64; ++n) {
    best = std::min(
        best, U256::from_be_bytes(reference_hash(small, kItems / 4, l1_, 31, header, n).bytes));
  }
  OpenClGpuDevice card(std::move(*miner_), 64);
  miner_.reset();
  auto r = card.search(header, 31, best, 0, 64);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find(": the GPU's answer for nonce "), std::string::npos) << r.error();
  EXPECT_NE(r.error().find("differs from the CPU reference, so nothing it finds is used (please "
                           "report it)"),
            std::string::npos);
  EXPECT_EQ(card.nonces_per_call(), 64u);
  EXPECT_EQ(card.temperature(), std::nullopt);  // kind other
}

}  // namespace
}  // namespace solvenby
