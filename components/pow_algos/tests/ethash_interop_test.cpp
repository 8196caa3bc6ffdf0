// Cross-checks the ethash data under KawPoW against @ethereumjs/ethash run by
// node: epoch seeds, light-cache and dataset sizes, the whole light cache of
// epochs 0 and 1, and dataset items both with ethash's 256 parents and, by
// setting the package's parent count to 512, as KawPoW derives them.
//
// The package is looked for under $SOLVENBY_ETHASH_DIR (default
// <source>/build/npm-ethash, as `npm ci` lays it out there); node is
// $SOLVENBY_NODE or the first on the PATH. Under CI=true a missing node or
// package fails the tests instead of skipping them.
//
// The package builds a 16 MB light cache in about fifteen seconds, so the two
// epochs run in two node processes side by side, once for the whole program.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/hashes.h"
#include "common/hex.h"
#include "common/keccak.h"
#include "common/testing/outside_program.h"
#include "pow_algos/ethash_dataset.h"
#include "pow_algos/kawpow.h"

namespace solvenby::pow_algos {
namespace {

std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

std::string ethash_dir() {
  return env_or("SOLVENBY_ETHASH_DIR", std::string(SOLVENBY_SOURCE_DIR) + "/build/npm-ethash");
}
std::string node_program() {
  return env_or("SOLVENBY_NODE", "node");
}

bool peer_available() {
  std::string cmd = node_program() + " --version >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return false;
  return std::filesystem::exists(ethash_dir() +
                                 "/node_modules/@ethereumjs/ethash/dist/esm/index.js");
}

constexpr std::uint64_t kCacheEpochs[] = {0, 1};
constexpr std::uint64_t kSeedEpochs[] = {0, 1, 2};
// 64-byte item indices: the first items, the ends of the L1 part, a run of
// four for the side-by-side path, the wrap past each epoch's cache item count
// (262,139 and 264,179), and the last four items of epoch 0's dataset and the
// last of epoch 1's.
constexpr std::uint32_t kIndices[] = {0,      1,        2,        3,        255,      256,
                                      12344,  12345,    12346,    12347,    262139,   262140,
                                      264179, 16777182, 16777183, 16777184, 16777185, 16908285};

std::string join(const auto& values) {
  std::string s;
  for (auto v : values) s += (s.empty() ? "" : ",") + std::to_string(v);
  return s;
}

std::string node_hex(const ethash::Node& n) {
  return hex::encode(ByteView(reinterpret_cast<const std::uint8_t*>(n.w), sizeof n.w));
}

// One reference run: its "name=value" lines and its exit status.
struct PeerRun {
  FILE* pipe = nullptr;
  std::map<std::string, std::string> values;
  int status = -1;
};

PeerRun start_peer(const std::string& seed_epochs, const std::string& cache_epochs) {
  // None of the arguments holds a quote.
  std::string cmd = node_program() + " '" SOLVENBY_TEST_DATA "/ethash_reference.mjs' '" +
                    ethash_dir() + "' '" + seed_epochs + "' '" + cache_epochs + "' '" +
                    join(kIndices) + "'";
  PeerRun run;
  run.pipe = ::popen(cmd.c_str(), "r");
  return run;
}

void finish_peer(PeerRun& run) {
  if (!run.pipe) return;
  char line[512];
  while (std::fgets(line, sizeof line, run.pipe)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    auto eq = s.find('=');
    if (eq != std::string::npos) run.values[s.substr(0, eq)] = s.substr(eq + 1);
  }
  run.status = ::pclose(run.pipe);
  run.pipe = nullptr;
}

class EthashInterop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!peer_available()) return;
    // Both references start before our contexts are built so that all of it
    // overlaps; each process prints a few kilobytes, well inside a pipe.
    std::vector<PeerRun> runs;
    runs.push_back(start_peer(join(kSeedEpochs), "0"));
    runs.push_back(start_peer("", "1"));
    for (std::uint64_t e : kCacheEpochs) {
      auto ctx = KawpowEpoch::create(e);
      if (ctx) ours_[e] = std::make_unique<KawpowEpoch>(std::move(*ctx));
    }
    statuses_.clear();
    for (PeerRun& r : runs) {
      finish_peer(r);
      statuses_.push_back(r.status);
      peer_.insert(r.values.begin(), r.values.end());
    }
  }
  static void TearDownTestSuite() {
    ours_.clear();
    peer_.clear();
  }

  void SetUp() override {
    SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(
        peer_available(), "node or @ethereumjs/ethash is not installed under " << ethash_dir());
    for (int s : statuses_) ASSERT_EQ(s, 0) << "the reference script failed";
    for (std::uint64_t e : kCacheEpochs) ASSERT_TRUE(ours_.count(e)) << "epoch " << e;
  }

  static std::string peer(const std::string& key) {
    auto it = peer_.find(key);
    EXPECT_NE(it, peer_.end()) << "the reference printed no " << key;
    return it == peer_.end() ? std::string() : it->second;
  }
  static const ethash::Node* cache_of(const KawpowEpoch& ctx) {
    // The light cache is an array of Nodes handed out as bytes.
    return reinterpret_cast<const ethash::Node*>(ctx.light_cache().data());
  }
  static std::uint64_t cache_items_of(const KawpowEpoch& ctx) {
    return ctx.light_cache().size() / sizeof(ethash::Node);
  }

  static inline std::map<std::uint64_t, std::unique_ptr<KawpowEpoch>> ours_;
  static inline std::map<std::string, std::string> peer_;
  static inline std::vector<int> statuses_;
};

TEST_F(EthashInterop, EpochSeedsAreTheSameKeccakChain) {
  for (std::uint64_t e : kSeedEpochs) {
    EXPECT_EQ(hex::encode(ethash::epoch_seed(e)), peer("seed_" + std::to_string(e)))
        << "epoch " << e;
  }
}

TEST_F(EthashInterop, CacheAndDatasetSizes) {
  for (std::uint64_t e : kCacheEpochs) {
    const std::string tag = std::to_string(e);
    const KawpowEpoch& ctx = *ours_[e];
    EXPECT_EQ(std::to_string(ethash::light_cache_items(e) * 64), peer("cache_size_" + tag));
    EXPECT_EQ(std::to_string(ctx.light_cache().size()), peer("cache_size_" + tag));
    EXPECT_EQ(std::to_string(ethash::full_dataset_items(e) * 128), peer("full_size_" + tag));
    EXPECT_EQ(std::to_string(ctx.item_count() * 128), peer("full_size_" + tag));
  }
}

TEST_F(EthashInterop, LightCacheBytesMatch) {
  for (std::uint64_t e : kCacheEpochs) {
    EXPECT_EQ(hex::encode(keccak::keccak256(ours_[e]->light_cache())),
              peer("cache_hash_" + std::to_string(e)))
        << "epoch " << e;
  }
}

// Plain ethash items come from the same functions with 256 parents; KawPoW's
// 512-parent items from the context, one at a time and four side by side.
TEST_F(EthashInterop, DatasetItemsWith256And512Parents) {
  for (std::uint64_t e : kCacheEpochs) {
    const KawpowEpoch& ctx = *ours_[e];
    const ethash::Node* cache = cache_of(ctx);
    const std::uint64_t items = cache_items_of(ctx);
    for (std::uint32_t i : kIndices) {
      const std::string tag = std::to_string(e) + "_" + std::to_string(i);
      EXPECT_EQ(node_hex(ethash::dataset_item(cache, items, i, ethash::kEthashParents)),
                peer("item256_" + tag))
          << tag;
      EXPECT_EQ(node_hex(ctx.dataset_item(i)), peer("item512_" + tag)) << tag;
    }
    for (std::uint32_t first : {0u, 12344u, 16777182u}) {
      for (unsigned parents : {ethash::kEthashParents, ethash::kKawpowParents}) {
        ethash::Node four[4];
        ethash::dataset_items4(cache, items, first, parents, four);
        for (std::uint32_t k = 0; k < 4; ++k) {
          const std::string tag = std::to_string(e) + "_" + std::to_string(first + k);
          EXPECT_EQ(node_hex(four[k]), peer("item" + std::to_string(parents) + "_" + tag))
              << tag << " in a run of four";
        }
      }
    }
  }
}

TEST_F(EthashInterop, L1CacheIsTheFirst256KawpowItems) {
  for (std::uint64_t e : kCacheEpochs) {
    auto l1 = ours_[e]->l1_cache();
    ASSERT_EQ(l1.size(), 4096u);
    const Hash256 digest =
        hashes::sha256(ByteView(reinterpret_cast<const std::uint8_t*>(l1.data()), l1.size() * 4));
    EXPECT_EQ(hex::encode(digest.view()), peer("l1_hash_" + std::to_string(e))) << "epoch " << e;
  }
}

}  // namespace
}  // namespace solvenby::pow_algos
