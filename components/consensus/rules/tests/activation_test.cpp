/*
 * Exercises the deployment state machine and the version a new block should carry, against a fake
 * chain that is just a list of versions. Ids encode heights, so looking up an id and then its
 * version leads back to the same list entry. Most cases sit on either side of a boundary: a window
 * end, the signal threshold, the timeout or the minimum height.
 */
#include "consensus/rules/activation.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace solvenby {
namespace {

// A chain of versions by height; ids are the height in the first bytes.
class FakeChain : public activation::ChainView {
 public:
  explicit FakeChain(std::uint64_t length, std::uint32_t version = 4)
      : versions_(length, version) {}
  // Heights [from, to) get `version`.
  void set(std::uint64_t from, std::uint64_t to, std::uint32_t version) {
    for (std::uint64_t i = from; i < to && i < versions_.size(); ++i) versions_[i] = version;
  }
  // Hides the id only; the stored version stays. The map's bool is never read, as presence alone
  // marks a height unknown.
  void forget(std::uint64_t height) { unknown_.insert({height, true}); }

  std::optional<Hash256> id_at(std::uint64_t height) const override {
    if (height >= versions_.size() || unknown_.count(height)) return std::nullopt;
    Hash256 id;
    // Low byte first: height 300 gives bytes 0x2C, 0x01, and version_of reads them back from byte
    // 7 down.
    for (int i = 0; i < 8; ++i) id.bytes[i] = static_cast<std::uint8_t>(height >> (8 * i));
    return id;
  }
  std::optional<std::uint32_t> version_of(const Hash256& id) const override {
    std::uint64_t height = 0;
    for (int i = 7; i >= 0; --i) height = height << 8 | id.bytes[i];
    if (height >= versions_.size()) return std::nullopt;
    return versions_[height];
  }

 private:
  std::vector<std::uint32_t> versions_;
  std::map<std::uint64_t, bool> unknown_;
};

// Deployment bits sit above the low byte, which holds the base version, so bit 1 becomes 512 and
// the whole value 517.
constexpr std::uint32_t kSignal = 5 | (1u << 9);  // bit 1 + 8

NetworkParams params_with(const Deployment& d, std::uint64_t threshold = 101) {
  NetworkParams p = NetworkParams::of(Network::regtest);  // window 144
  p.deployments = {d};
  p.activation_threshold = threshold;
  return p;
}

TEST(Activation, StateOverWindows) {
  using S = DeploymentState;
  // Bit 1, start 144, timeout 720, minimum height 576. With windows of 144, the state at 288 is
  // decided by heights 144 to 287, so signals in [144, 244) make 100 and fall one short, while
  // [144, 245) makes exactly 101. Signals in 576 to 719 still lock in at 720, which shows that the
  // threshold is weighed before the timeout.
  const Deployment d{1, 144, 720, 576};
  struct Case {
    const char* name;
    std::uint64_t signal_from, signal_to;  // signalling heights [from, to)
    std::uint64_t threshold;
    std::uint64_t height;
    DeploymentState state;
  } cases[] = {
      {"before the first window end", 0, 1000, 101, 143, S::Defined},
      {"started at the first end at or above start", 0, 1000, 101, 144, S::Started},
      {"the starting window does not count", 0, 144, 101, 288, S::Started},
      {"locked in by the first counting window", 144, 288, 101, 288, S::LockedIn},
      {"one short of the threshold", 144, 244, 101, 288, S::Started},
      {"exactly the threshold", 144, 245, 101, 288, S::LockedIn},
      {"locked in waits for the minimum height", 144, 288, 101, 575, S::LockedIn},
      {"active at the minimum height", 144, 288, 101, 576, S::Active},
      {"active stays active", 144, 288, 101, 5000, S::Active},
      {"failed at the timeout", 0, 0, 101, 720, S::Failed},
      {"still started just before the timeout", 0, 0, 101, 719, S::Started},
      {"threshold in the timeout window locks in", 576, 720, 101, 720, S::LockedIn},
      {"failed stays failed", 720, 2000, 101, 2000, S::Failed},
      {"zero threshold locks in without signals", 0, 0, 0, 288, S::LockedIn},
  };
  for (const Case& c : cases) {
    // Long enough to hold the highest height asked for, 5,000.
    FakeChain chain(6000);
    chain.set(c.signal_from, c.signal_to, kSignal);
    EXPECT_EQ(activation::count_signals(d, c.height, params_with(d, c.threshold), chain), c.state)
        << c.name;
  }
}

TEST(Activation, WhatCountsAsASignal) {
  using S = DeploymentState;
  const Deployment d{1, 0, 100000, 0};
  NetworkParams p = params_with(d);
  {
    // Signals of another bit, or in the low byte, count for nothing.
    FakeChain chain(288, 5 | (1u << 10) | 0xFF);
    EXPECT_EQ(activation::count_signals(d, 288, p, chain), S::Started);
  }
  {
    // Unknown blocks count as not signalling: 101 signals with one forgotten.
    FakeChain chain(288);
    chain.set(144, 245, kSignal);
    // Heights 144 to 244 give 101 signals; losing 200 leaves 100, and signalling at 245 below
    // brings the count back to 101.
    chain.forget(200);
    EXPECT_EQ(activation::count_signals(d, 288, p, chain), S::Started);
    chain.set(245, 246, kSignal);
    EXPECT_EQ(activation::count_signals(d, 288, p, chain), S::LockedIn);
  }
  {
    // A bit above 20 can never lock in by signals...
    Deployment high{21, 0, 432, 100000};
    // Every version bit is set, so the refusal cannot come from a missing signal.
    FakeChain chain(600, 0xFFFFFFFF);
    EXPECT_EQ(activation::count_signals(high, 432, params_with(high), chain), S::Failed);
    // ...but does with a threshold of 0.
    EXPECT_EQ(activation::count_signals(high, 432, params_with(high, 0), chain), S::LockedIn);
  }
  {
    // No window at all.
    NetworkParams none = p;
    none.activation_window = 0;
    FakeChain chain(10);
    // A window of zero has no ends to step through, so even a height far past the start stays
    // Defined.
    EXPECT_EQ(activation::count_signals(d, 1'000'000, none, chain), S::Defined);
  }
}

TEST(Activation, MainnetWindowBoundary) {
  NetworkParams p = NetworkParams::of(Network::mainnet);
  ASSERT_EQ(p.activation_window, 10'080u);
  const Deployment d{0, 0, 1'000'000, 0};
  // No blocks are needed, because reaching Started depends on height alone.
  FakeChain chain(0);
  EXPECT_EQ(activation::count_signals(d, 10'079, p, chain), DeploymentState::Defined);
  EXPECT_EQ(activation::count_signals(d, 10'080, p, chain), DeploymentState::Started);
}

TEST(Activation, NewBlockVersionSignalsStartedDeployments) {
  NetworkParams p = NetworkParams::of(Network::regtest);
  // Version 5 begins at 120, before the first window end at 144, so height 130 shows the new base
  // with no signal yet.
  p.version5_height = 120;
  p.deployments = {Deployment{1, 144, 100000, 0}, Deployment{3, 10000, 100000, 0},
                   Deployment{21, 0, 100000, 0}};
  FakeChain chain(300);
  EXPECT_EQ(activation::block_version(100, p, chain), 4u);
  EXPECT_EQ(activation::block_version(130, p, chain), 5u);
  // Only bit 1 is signalled: bit 3 does not start until 10,000, and bit 21 lies beyond the
  // signalling range although its start has passed.
  EXPECT_EQ(activation::block_version(150, p, chain), 5u | (1u << 9));
  // Once locked in, the bit is no longer set.
  chain.set(144, 288, 5u | (1u << 9));
  // All 144 blocks of the window ending at 288 signalled, so the deployment is locked in by 290.
  EXPECT_EQ(activation::block_version(290, p, chain), 5u);
  // On the stock networks nothing is deployed: the plain base version.
  const NetworkParams& main = NetworkParams::of(Network::mainnet);
  EXPECT_EQ(activation::block_version(main.version5_height, main, chain), 5u);
  // The guard keeps the unsigned subtraction from wrapping when version 5 applies from height 0.
  if (main.version5_height > 0) {
    EXPECT_EQ(activation::block_version(main.version5_height - 1, main, chain), 4u);
  }
}

}  // namespace
}  // namespace solvenby
