/*
 * Checks what a reloaded chain state derives from its stored blocks: the proof of work history per
 * lane, the block version for a height and the upgrade bits that blocks signal. LaneChain links
 * headers from genesis, writes them in one batch and loads a ChainState over them, and the tests
 * then query that state. Some tests go on to change its block index, active id list or parameters
 * in place through ChainStateAccess, so the order of steps inside a test matters.
 */
#include "chain/pow/pow_lanes.h"

#include <gtest/gtest.h>

#include <functional>

#include "chain/testing/chain_builder.h"
#include "chain/testing/state_access.h"
#include "chain/testing/temp_dir.h"

namespace solvenby {
namespace {

using namespace chain_testing;

// A stored chain whose blocks carry the lane and version a caller picks, with
// the lane back-pointers that connecting them would have stored.
class LaneChain {
 public:
  using Shape = std::function<void(std::uint64_t height, BlockHeader&)>;

  // Loads a state twice. The first load meets the new store before the batch is written; the batch
  // holds only the blocks above genesis, not genesis itself. The second load reads what the batch
  // stored, and its result is the state under test.
  LaneChain(const NetworkParams& params, std::size_t count, const Shape& shape) {
    auto s = RocksChainStore::open(dir_ / "chain");
    EXPECT_TRUE(s);
    store_.emplace(*s);
    auto first = ChainState::load(std::make_unique<RocksChainStore>(*s), params);
    EXPECT_TRUE(first);
    Block g = genesis::block(params);
    Hash256 parent = g.id();
    IndexEntry parent_entry = IndexEntry::genesis(g);
    StoreBatch batch;
    for (std::size_t i = 0; i < count; ++i) {
      BuiltBlock b = child_of(parent, parent_entry, 0);
      // The id and the work hash below are taken from the header, so shape has to run before both,
      // or the entry would be filed under an id that is not its own.
      shape(parent_entry.height + 1, b.block.header);
      b.id = b.block.id();
      b.entry.header = b.block.header;
      b.entry.work_hash = b.block.header.hash();
      // The parent's pointers are carried over, then the slot of the block's own lane is pointed
      // at the block itself. With lanes 1, 2, 0 at heights 1, 2, 3, the entry at height 3 has its
      // own id in slot 0, block 1 in slot 1 and block 2 in slot 2.
      b.entry.lane_last = parent_entry.lane_last;
      b.entry.lane_last[b.block.header.algo] = b.id;
      add_to_batch(batch, b, i + 1 == count);
      parent = b.id;
      parent_entry = b.entry;
      // This moves from b, so parent and parent_entry have to take their copies first.
      blocks.push_back(std::move(b));
    }
    if (count > 0) {
      EXPECT_TRUE(store_->write(std::move(batch)));
    }
    auto st = ChainState::load(std::make_unique<RocksChainStore>(*store_), params);
    EXPECT_TRUE(st) << st.error().message();
    state.emplace(std::move(*st));
  }

  RocksChainStore& store() { return *store_; }

  // Declared first and so destroyed last, after the store and the state that work in this
  // directory.
  TempDir dir_;
  std::optional<RocksChainStore> store_;
  // blocks[i] is the block at height i + 1, because genesis is not in the list.
  std::vector<BuiltBlock> blocks;
  std::optional<ChainState> state;
};

const NetworkParams& regtest() {
  return NetworkParams::of(Network::regtest);
}

TEST(PowStateAt, GenesisHasNoHistory) {
  LaneChain c(regtest(), 0, [](std::uint64_t, BlockHeader&) {});
  auto st = c.state->pow_state_at(c.state->tip());
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_TRUE(st->recent_lanes.empty());
  for (const LaneState& l : st->lanes) {
    EXPECT_FALSE(l.last_height);
    EXPECT_TRUE(l.history.empty());
  }
  EXPECT_EQ(st->next_height, 1u);
  EXPECT_EQ(st->seeds, SeedState{});
}

TEST(PowStateAt, LaneHistoriesAndRecentLanes) {
  // Lanes cycle 0,1,2 with every fifth block on lane 3: 500 blocks give
  // lane 0 well over 101 blocks.
  auto lane_of = [](std::uint64_t h) -> std::uint8_t {
    // Heights 5 to 10 land on lanes 3, 0, 1, 2, 0, 3. Over 500 blocks lanes 0 to 3 get 133, 134,
    // 133 and 100, so three lanes exceed the cut checked below and one stays under it.
    return h % 5 == 0 ? 3 : static_cast<std::uint8_t>(h % 3);
  };
  LaneChain c(regtest(), 500, [&](std::uint64_t h, BlockHeader& hd) {
    hd.algo = lane_of(h);
    // Bits differ at each height, so a history entry taken from the wrong block cannot compare
    // equal.
    hd.bits = 0x20000000u + static_cast<std::uint32_t>(h);
  });
  const ChainState& s = *c.state;

  auto at50 = s.pow_state_at(s.active_id_at(50));
  ASSERT_TRUE(at50);
  ASSERT_EQ(at50->recent_lanes.size(), 50u);
  for (std::uint64_t h = 1; h <= 50; ++h) EXPECT_EQ(at50->recent_lanes[h - 1], lane_of(h));
  EXPECT_EQ(at50->next_height, 51u);

  auto tip = s.pow_state_at(s.tip());
  ASSERT_TRUE(tip);
  // The list is capped at 100 lanes, oldest first: at height 500 it covers 401 to 500, while at
  // height 50 it was still short enough to reach back to height 1.
  ASSERT_EQ(tip->recent_lanes.size(), 100u);
  EXPECT_EQ(tip->recent_lanes.front(), lane_of(401));
  EXPECT_EQ(tip->recent_lanes.back(), lane_of(500));
  EXPECT_EQ(tip->next_height, 501u);

  for (std::uint8_t lane = 0; lane < 4; ++lane) {
    std::vector<std::uint64_t> heights;  // the lane's blocks, newest first
    for (std::uint64_t h = 500; h >= 1; --h)
      if (lane_of(h) == lane) heights.push_back(h);
    const LaneState& l = tip->lanes[lane];
    // Lane 3 holds exactly 100 blocks, all kept; the others are cut to 101.
    const std::size_t kept = std::min<std::size_t>(heights.size(), 101);
    ASSERT_EQ(l.history.size(), kept) << int(lane);
    EXPECT_EQ(l.last_height, heights.front());
    for (std::size_t k = 0; k < kept; ++k) {
      const BlockHeader& hd = c.blocks[heights[k] - 1].block.header;
      // heights runs newest first and history oldest first, so the index is mirrored: for lane 3,
      // k = 0 is height 500 and sits at history[99].
      EXPECT_EQ(l.history[kept - 1 - k], (LaneEntry{hd.time, hd.bits, lane}));
    }
  }
}

TEST(PowStateAt, LaneWithFewBlocksAndAnEmptyLane) {
  LaneChain c(regtest(), 30, [](std::uint64_t h, BlockHeader& hd) { hd.algo = h <= 3 ? 1 : 0; });
  auto st = c.state->pow_state_at(c.state->tip());
  ASSERT_TRUE(st);
  EXPECT_EQ(st->lanes[1].history.size(), 3u);
  EXPECT_EQ(st->lanes[1].last_height, 3u);
  EXPECT_EQ(st->lanes[0].history.size(), 27u);
  EXPECT_EQ(st->lanes[0].last_height, 30u);
  EXPECT_FALSE(st->lanes[2].last_height);
  EXPECT_TRUE(st->lanes[3].history.empty());
}

TEST(PowStateAt, MissingBlocksAreCorruption) {
  LaneChain c(regtest(), 20, [](std::uint64_t, BlockHeader&) {});
  ChainState& s = *c.state;
  Hash256 stranger;
  stranger.bytes.fill(0xab);
  const ChainError missing = ChainError::corrupt("an ancestor is missing from the index");
  EXPECT_EQ(s.pow_state_at(stranger).error(), missing);

  // A dangling lane back-pointer.
  IndexEntry& tip = chain_testing::ChainStateAccess::block_index(s).at(s.tip());
  const auto saved = tip.lane_last[0];
  tip.lane_last[0] = stranger;
  EXPECT_EQ(s.pow_state_at(s.tip()).error(), missing);
  // Restored so that the next failure can only come from the erased block.
  tip.lane_last[0] = saved;

  // A parent gone from the index, met by the recent-lanes walk.
  chain_testing::ChainStateAccess::block_index(s).erase(s.active_id_at(10));
  EXPECT_EQ(s.pow_state_at(s.tip()).error(), missing);
  // Height 9 lies below the hole left at height 10, so its walk back to genesis doesn't meet it.
  EXPECT_TRUE(s.pow_state_at(s.active_id_at(9)));
}

TEST(PowStateAt, MergedSeedState) {
  LaneChain c(regtest(), 10, [](std::uint64_t, BlockHeader&) {});
  ChainState& s = *c.state;
  const Hash256 holder = s.active_id_at(7);
  // The tip now names the block at height 7 as the holder of its seed state, but no record is
  // stored under that key yet.
  chain_testing::ChainStateAccess::block_index(s).at(s.tip()).seed_last = holder;

  EXPECT_EQ(s.pow_state_at(s.tip()).error(), ChainError::corrupt("a merged-seed state is missing"));

  SeedState seeds;
  Hash256 seed;
  seed.bytes.fill(0x5e);
  seeds.seeds.push_back(SeedEntry{seed, 3, 7});
  seeds.introductions.push_back(SeedIntro{3, seed});
  struct Case {
    const char* name;
    Bytes value;
    std::optional<std::string> error;
  };
  Bytes trailing = seeds.encode();
  trailing.push_back(0);
  Bytes cut = seeds.encode();
  cut.pop_back();
  const Case cases[] = {
      {"exact", seeds.encode(), std::nullopt},
      {"trailing byte", trailing, "trailing bytes after value"},
      {"cut short", cut, "unexpected end of input"},
  };
  for (const Case& k : cases) {
    // Each case overwrites the record under the same key. The state is not reloaded, so
    // pow_state_at has to read the record from the store when it is called.
    StoreBatch b;
    b.put(ColumnFamily::Seeds, key_of(holder), k.value);
    ASSERT_TRUE(c.store().write(std::move(b)));
    auto st = s.pow_state_at(s.tip());
    if (!k.error) {
      ASSERT_TRUE(st) << k.name << ": " << st.error().message();
      EXPECT_EQ(st->seeds, seeds);
    } else {
      ASSERT_FALSE(st) << k.name;
      EXPECT_EQ(st.error(), ChainError::corrupt(*k.error)) << k.name;
    }
  }
}

TEST(BlockVersion, FollowsTheNetworksSwitchHeight) {
  struct Case {
    Network net;
    std::uint64_t height;
    std::uint32_t version;
  };
  const Case cases[] = {
      {Network::testnet, 8783, 4}, {Network::testnet, 8784, 5},      {Network::mainnet, 0, 4},
      {Network::mainnet, 1, 5},    {Network::mainnet, 1'000'000, 5}, {Network::regtest, 1, 5},
  };
  for (const Case& k : cases) {
    // A chain of genesis alone is enough, even for height 1'000'000: the version follows from the
    // network and the height asked about.
    LaneChain c(NetworkParams::of(k.net), 0, [](std::uint64_t, BlockHeader&) {});
    EXPECT_EQ(c.state->block_version_for_height(k.height), k.version)
        << network_name(k.net) << " " << k.height;
  }
}

TEST(UpgradeSignals, WindowIsTheLastCompleteOne) {
  struct Case {
    std::uint64_t length, window;
    std::optional<SignalWindow> expect;
  };
  // The length counts genesis, so it covers heights 0 to length - 1. 20,159 / 10,080 rounds down
  // to one complete window, and 20,160 gives two, the last being 10,080 to 20,159. A window of 0
  // has no answer and must not be divided by.
  const Case cases[] = {
      {10'079, 10'080, std::nullopt},
      {10'080, 10'080, SignalWindow{0, 10'079}},
      {20'159, 10'080, SignalWindow{0, 10'079}},
      {20'160, 10'080, SignalWindow{10'080, 20'159}},
      {5, 0, std::nullopt},
  };
  for (const Case& k : cases)
    EXPECT_EQ(last_signal_window(k.length, k.window), k.expect) << k.length;
}

// Answers each lookup with nothing, so the threshold test's result rests on the counts and the
// parameters.
class NoChain final : public activation::ChainView {
 public:
  std::optional<Hash256> id_at(std::uint64_t) const override { return std::nullopt; }
  std::optional<std::uint32_t> version_of(const Hash256&) const override { return std::nullopt; }
};

TEST(UpgradeSignals, ThresholdOnMainnet) {
  const NetworkParams& main = NetworkParams::of(Network::mainnet);
  std::array<std::uint64_t, kUpgradeBits> counts{};
  // The threshold is 7,056 of 10,080 blocks: bit 0 just reaches it and bit 5 is one short.
  counts[0] = 7'056;
  counts[5] = 7'055;
  counts[20] = 10'080;
  EXPECT_EQ(upgrade::count_upgrade_signals(counts, 10'080, main, NoChain()),
            (std::vector<std::uint8_t>{0, 20}));
}

TEST(UpgradeSignals, CountedOverTheActiveChain) {
  // Regtest: windows of 144, threshold 101. Bit 1 is set in 101 blocks of
  // the second window, bit 2 in 100 of them, bit 3 in every block of the
  // first window only.
  LaneChain c(regtest(), 300, [](std::uint64_t h, BlockHeader& hd) {
    // Signal bit n sits at position 8 + n of the version, so bits 1, 2 and 3 are 1 << 9, 1 << 10
    // and 1 << 11.
    hd.version = 5;
    if (h >= 144 && h < 144 + 101) hd.version |= 1u << 9;
    if (h >= 150 && h < 250) hd.version |= 1u << 10;
    if (h < 144) hd.version |= 1u << 11;
  });
  // With genesis the chain has 301 blocks, so the last complete window is heights 144 to 287.
  EXPECT_EQ(c.state->upgrade_signals(), (std::vector<std::uint8_t>{1}));

  // Before the second window completes only the first one counts.
  chain_testing::ChainStateAccess::active_chain(*c.state).resize(288);
  EXPECT_EQ(c.state->upgrade_signals(), (std::vector<std::uint8_t>{1}));
  chain_testing::ChainStateAccess::active_chain(*c.state).resize(287);
  EXPECT_EQ(c.state->upgrade_signals(), (std::vector<std::uint8_t>{3}));
  chain_testing::ChainStateAccess::active_chain(*c.state).resize(143);
  EXPECT_TRUE(c.state->upgrade_signals().empty());
}

TEST(UpgradeSignals, KnownDeploymentsAreNotReported) {
  LaneChain c(regtest(), 300, [](std::uint64_t, BlockHeader& hd) { hd.version = 5 | 1u << 9; });
  NetworkParams p = regtest();
  p.deployments.push_back(Deployment{1, 0, 1'000'000, 0});
  // The state keeps a pointer to p, so p has to live through the calls below.
  chain_testing::ChainStateAccess::params(*c.state) = &p;
  const ActiveChainView view(*c.state);
  const auto st = activation::count_signals(p.deployments[0], 144, p, view);
  // Shows that the deployment is live on these blocks, so the empty result below comes from
  // leaving out its bit and not from a lack of signals.
  ASSERT_TRUE(st == DeploymentState::Started || st == DeploymentState::LockedIn);
  EXPECT_TRUE(c.state->upgrade_signals().empty());
}

}  // namespace
}  // namespace solvenby
