// The network version warning: the counted window and threshold on the
// regression-test network over a scripted chain, deployments in progress
// never warning, and the light-mode count made once per tip.
#include "app_core/status/version_warning.h"

#include <gtest/gtest.h>

#include <map>

#include "app_core/testing/light_core.h"

namespace solvenby {
namespace {

Hash256 id_of(std::uint64_t height) {
  Hash256 h;
  for (int i = 0; i < 8; ++i) h.bytes[i] = static_cast<std::uint8_t>(height >> (8 * i));
  h.bytes[31] = 1;
  return h;
}

// A chain of `length` blocks whose versions the test sets per height;
// heights in `missing` have no known block, those in `no_header` no version.
class ScriptedChain final : public activation::ChainView {
 public:
  explicit ScriptedChain(std::uint64_t length) : length_(length) {}
  void signal(std::uint64_t from, std::uint64_t count, std::uint32_t bits) {
    for (std::uint64_t h = from; h < from + count; ++h) versions_[h] = 4 | bits;
  }
  std::set<std::uint64_t> missing, no_header;
  mutable std::uint64_t reads = 0;

  std::optional<Hash256> id_at(std::uint64_t height) const override {
    if (height >= length_ || missing.contains(height)) return std::nullopt;
    return id_of(height);
  }
  std::optional<std::uint32_t> version_of(const Hash256& id) const override {
    ++reads;
    std::uint64_t height = 0;
    for (int i = 0; i < 8; ++i) height |= std::uint64_t{id.bytes[i]} << (8 * i);
    if (no_header.contains(height)) return std::nullopt;
    const auto it = versions_.find(height);
    return it == versions_.end() ? 4u : it->second;
  }

 private:
  std::uint64_t length_;
  std::map<std::uint64_t, std::uint32_t> versions_;
};

constexpr std::uint32_t kSignal1 = 1u << 9;  // signal 1: bit 9 of the version
constexpr std::uint32_t kSignal20 = 1u << 28;

TEST(VersionSignals, CountTheLastCompleteRegtestWindow) {
  const NetworkParams& regtest = NetworkParams::of(Network::regtest);
  ASSERT_EQ(regtest.activation_window, 144u);
  ASSERT_EQ(regtest.activation_threshold, 101u);
  struct Case {
    const char* name;
    std::uint64_t tip;
    std::uint64_t from, count;  // blocks signalling from this height
    std::uint32_t bits;
    std::vector<std::uint8_t> expected;
  };
  const std::vector<Case> cases = {
      {"101 of 144 to 287", 287, 144, 101, kSignal1, {1}},
      {"100 of 144 to 287", 287, 144, 100, kSignal1, {}},
      {"101 ending at the tip", 287, 187, 101, kSignal1, {1}},
      {"before the window", 287, 43, 101, kSignal1, {}},
      {"tip 286 counts 0 to 143", 286, 0, 101, kSignal1, {1}},
      {"tip 286 skips 144 on", 286, 144, 101, kSignal1, {}},
      {"tip 143: the first whole window", 143, 0, 144, kSignal1, {1}},
      {"tip 142: no complete window", 142, 0, 143, kSignal1, {}},
      {"highest signal", 287, 144, 144, kSignal20, {20}},
      {"two signals ascending", 287, 144, 120, kSignal20 | kSignal1 | (1u << 8), {0, 1, 20}},
      {"bits below 8 are not signals", 287, 144, 144, 0xFFu, {}},
  };
  for (const Case& c : cases) {
    ScriptedChain chain(c.tip + 1);
    chain.signal(c.from, c.count, c.bits);
    EXPECT_EQ(updates::signalling_blocks(regtest, c.tip, chain), c.expected) << c.name;
  }
}

TEST(VersionSignals, UnknownBlocksCountNothing) {
  const NetworkParams& regtest = NetworkParams::of(Network::regtest);
  ScriptedChain chain(288);
  chain.signal(144, 102, kSignal1);
  EXPECT_EQ(updates::signalling_blocks(regtest, 287, chain), std::vector<std::uint8_t>{1});
  chain.missing = {150};
  chain.no_header = {151};
  EXPECT_EQ(updates::signalling_blocks(regtest, 287, chain), std::vector<std::uint8_t>{});
}

TEST(VersionSignals, ADeploymentInProgressNeverWarns) {
  NetworkParams params = NetworkParams::of(Network::regtest);
  params.deployments.push_back(Deployment{1, 0, 1'000'000, 0});
  ScriptedChain chain(288);
  chain.signal(0, 288, kSignal1 | kSignal20);
  // Signal 1 is this version's own deployment (started or locked in at
  // 144); signal 20 is not.
  EXPECT_EQ(updates::signalling_blocks(params, 287, chain), std::vector<std::uint8_t>{20});
}

TEST(VersionWarning, LightModeCountsOncePerTip) {
  app_core_testing::LightCore light;
  AppCore& core = *light.core;
  // The store's tip is its genesis: no complete window, no warning.
  EXPECT_EQ(core.status().network_version_warning(), std::nullopt);
  EXPECT_EQ(core.status().version_counts(), 1u);
  EXPECT_EQ(core.status().network_version_warning(), std::nullopt);
  EXPECT_EQ(core.status().version_counts(), 1u);  // the same tip: the cached answer
}

TEST(VersionWarning, NoChainSourceGivesNoWarning) {
  ManualClock clock;
  app_core_testing::DataFolder folder;
  for (const AppMode mode : {AppMode::full_node, AppMode::light}) {
    AppCoreParts parts;
    parts.mode = mode;
    parts.params = &NetworkParams::of(Network::regtest);
    parts.wallet_folder = folder.wallet();
    parts.kdf = app_core_testing::fast_kdf();
    parts.machine_monitor = std::make_shared<guards::NullMonitor>();
    parts.clocks = AppClocks{&clock, &clock};
    parts.services = app_core_testing::loopback_services();
    const auto core = AppCore::create(std::move(parts));
    EXPECT_EQ(core->status().network_version_warning(), std::nullopt);
  }
}

}  // namespace
}  // namespace solvenby
