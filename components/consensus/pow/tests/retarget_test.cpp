#include "consensus/pow/retarget.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

namespace solvenby {
namespace {

#include "retarget_vectors.inc"

const NetworkParams& mainnet() {
  return NetworkParams::of(Network::mainnet);
}

std::vector<LaneEntry> spaced(std::size_t n, std::uint64_t start, std::uint64_t step,
                              std::uint32_t bits, std::uint8_t lane = 0) {
  std::vector<LaneEntry> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(LaneEntry{start + i * step, bits, lane});
  return out;
}

TEST(Retarget, GeneratedChains) {
  for (std::size_t i = 0; i < kRetargetRows.size(); ++i) {
    const RetargetRow& row = kRetargetRows[i];
    std::array<LaneState, kPowAlgoCount> lanes;
    lanes[row.lane].history = row.history;
    const auto bits = pow::retarget_lane(row.lane, lanes, mainnet());
    ASSERT_TRUE(bits.has_value());
    EXPECT_EQ(*bits, row.bits) << "row " << i << " with " << row.history.size() << " entries";
  }
}

TEST(Retarget, EdgeCases) {
  const std::uint32_t x = 0x1c0a1b2c;  // canonical, harder than the sha256d limit
  const U256 xt = *pow::bits_to_target(x);
  struct Case {
    const char* name;
    std::vector<LaneEntry> history;
    std::uint32_t expected;
  } cases[] = {
      {"no history", {}, 0x1d00ffff},
      {"one entry", spaced(1, 1000, 240, x), 0x1d00ffff},
      {"61 on schedule", spaced(61, 1000, 240, x), x},
      {"only the last 61 count",
       [&] {
         auto h = spaced(30, 0, 1, 0x1d00ffff);
         auto tail = spaced(61, 100000, 240, x);
         h.insert(h.end(), tail.begin(), tail.end());
         return h;
       }(),
       x},
      // Equal and falling times are one-second solve times: W = 1 + 2, K = 3 * 240, D = 2 * K.
      {"equal and falling times",
       {{1000, x, 0}, {1000, x, 0}, {900, x, 0}},
       pow::target_to_bits(*checked_div(*checked_mul(xt, 2 * 3), U256(2 * 720)))},
      // A two-hour gap counts as 6 * 240 = 1,440 s: six times the target.
      {"two-hour gap", {{1000, x, 0}, {8200, x, 0}}, pow::target_to_bits(*checked_mul(xt, 6))},
      // Far too slow: clamped to the limit.
      {"slow chain", spaced(61, 0, 100000, 0x1d00ffff), 0x1d00ffff},
      // Invalid bits add target 0, so two invalid entries out of two give the floor target 1.
      {"invalid bits", {{0, 0, 0}, {240, 0x1d800001, 0}, {480, 0, 0}}, 0x01010000},
  };
  for (const Case& c : cases) {
    std::array<LaneState, kPowAlgoCount> lanes;
    lanes[0].history = c.history;
    EXPECT_EQ(pow::retarget_lane(0, lanes, mainnet()).value(), c.expected) << c.name;
  }
}

TEST(Retarget, FixedDifficultyAndBadLane) {
  const auto& reg = NetworkParams::of(Network::regtest);
  std::array<LaneState, kPowAlgoCount> lanes;
  for (std::uint8_t l = 0; l < kPowAlgoCount; ++l)
    lanes[l].history = spaced(61, 0, 1, 0x1c00ffff, l);
  for (std::uint8_t l = 0; l < kPowAlgoCount; ++l) {
    EXPECT_EQ(pow::retarget_lane(l, lanes, reg).value(), 0x207fffffu);
  }
  EXPECT_EQ(pow::retarget_lane(4, lanes, reg).error(), BlockError::bad_algo(4));
  EXPECT_EQ(pow::retarget_lane(4, lanes, mainnet()).error(), BlockError::bad_algo(4));
}

TEST(Retarget, LwmaDegenerateParameters) {
  const auto h = spaced(61, 0, 240, 0x1c0a1b2c);
  EXPECT_EQ(pow::lwma_next_bits(h, 0, 240, 0x1d00ffff), 0x1d00ffffu);
  EXPECT_EQ(pow::lwma_next_bits(h, 60, 0, 0x1d00ffff), 0x1d00ffffu);
  // A limit without a target leaves 2^256 - 1 as the ceiling.
  EXPECT_EQ(pow::lwma_next_bits(spaced(3, 0, 1'000'000, 0x2100ffff), 60, 240, 0), 0x2100ffffu);
  // Times near the top of u64 saturate instead of wrapping.
  std::vector<LaneEntry> top = {
      {UINT64_MAX - 1, 0x1c0a1b2c, 0}, {UINT64_MAX, 0x1c0a1b2c, 0}, {5, 0x1c0a1b2c, 0}};
  EXPECT_NE(pow::lwma_next_bits(top, 60, 240, 0x1d00ffff), 0u);
}

// Builds the recent-lanes list from runs of (lane, count), oldest first.
MultiState with_recent(std::vector<std::pair<std::uint8_t, std::size_t>> runs) {
  MultiState s;
  for (auto [lane, n] : runs) s.recent_lanes.insert(s.recent_lanes.end(), n, lane);
  return s;
}

TEST(LaneCap, Table) {
  struct Case {
    const char* name;
    MultiState state;
    std::uint8_t lane;
    bool capped;
  } cases[] = {
      {"empty", with_recent({}), 0, false},
      {"40 of 99, three lanes active", with_recent({{1, 1}, {1, 29}, {2, 30}, {0, 40}}), 0, true},
      {"other lanes below 40", with_recent({{1, 1}, {1, 29}, {2, 30}, {0, 40}}), 1, false},
      {"idle lane", with_recent({{1, 1}, {1, 29}, {2, 30}, {0, 40}}), 3, false},
      // The oldest of the 100 is lane 0: only 39 of the last 99.
      {"40 of 100 but 39 of 99", with_recent({{0, 1}, {1, 30}, {2, 30}, {0, 39}}), 0, false},
      {"two active lanes only", with_recent({{0, 90}, {1, 10}}), 0, false},
      {"two active, third at 9", with_recent({{0, 81}, {1, 10}, {2, 9}}), 0, false},
      {"third at 10", with_recent({{0, 80}, {1, 10}, {2, 10}}), 0, true},
      // Entries older than the last 100 do not count toward activity.
      {"activity out of window", with_recent({{2, 10}, {0, 80}, {1, 20}}), 0, false},
      {"bad lane bytes not counted", with_recent({{7, 10}, {0, 70}, {1, 20}}), 0, false},
      {"lane byte 4 asked", with_recent({{1, 30}, {2, 30}, {0, 40}}), 4, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(multi::lane_cap_exceeded(c.lane, c.state), c.capped) << c.name;
}

BlockHeader header_on(std::uint8_t lane, std::uint64_t time, std::uint32_t bits) {
  BlockHeader h;
  h.algo = lane;
  h.time = time;
  h.bits = bits;
  return h;
}

TEST(MultiStateAdvance, BoundsAndLastHeights) {
  MultiState s;
  const Hash256 native{};
  for (std::uint64_t h = 1; h <= 250; ++h) {
    const std::uint8_t lane = h % 5 == 0 ? 1 : 0;
    auto next = s.advance(header_on(lane, 1000 + h, 0x1d00ffff), h, native);
    ASSERT_TRUE(next.has_value()) << h;
    s = std::move(*next);
  }
  EXPECT_EQ(s.next_height, 251u);
  EXPECT_EQ(s.recent_lanes.size(), 100u);
  EXPECT_EQ(s.lanes[0].history.size(), 101u);
  EXPECT_EQ(s.lanes[0].history.back().time, 1249u);
  EXPECT_EQ(s.lanes[1].history.size(), 50u);
  EXPECT_EQ(s.lanes[0].last_height, 249u);
  EXPECT_EQ(s.lanes[1].last_height, 250u);
  EXPECT_FALSE(s.lanes[2].last_height.has_value());
  EXPECT_EQ(s.advance(header_on(4, 5000, 0x1d00ffff), 251, native).error(),
            BlockError::bad_algo(4));
}

TEST(MultiStateAdvance, MergedSeeds) {
  Hash256 native{};
  native.bytes.fill(0x11);
  MultiState s;
  BlockHeader h = header_on(2, 100, 0x1f00ffff);
  h.extra = native.bytes;
  s = *s.advance(h, 10, native);
  EXPECT_TRUE(s.seeds.seeds.empty());  // the native seed is not a merged one
  h.extra.fill(0x22);
  s = *s.advance(h, 11, native);
  ASSERT_EQ(s.seeds.seeds.size(), 1u);
  EXPECT_EQ(s.seeds.seeds[0].first_height, 11u);
  h.extra.fill(0x33);
  EXPECT_EQ(s.advance(h, 12, native).error(), BlockError::seed_not_allowed());
  // A KawPoW mix is never a seed.
  BlockHeader k = header_on(3, 100, 0x1f00ffff);
  k.extra.fill(0x44);
  EXPECT_EQ(s.advance(k, 12, native)->seeds, s.seeds);
}

TEST(WeightedWork, GeneratedStates) {
  for (std::size_t i = 0; i < kWorkRows.size(); ++i) {
    const WorkRow& row = kWorkRows[i];
    MultiState s;
    s.next_height = row.next_height;
    for (std::size_t j = 0; j < kPowAlgoCount; ++j) {
      s.lanes[j].last_height = row.lanes[j].last;
      for (std::uint32_t b : row.lanes[j].bits) {
        s.lanes[j].history.push_back(LaneEntry{0, b, static_cast<std::uint8_t>(j)});
      }
    }
    const auto w = multi::weighted_work(row.lane, row.bits, s, mainnet());
    ASSERT_TRUE(w.has_value());
    EXPECT_EQ(w->hex(), U256::from_hex(row.work)->hex()) << "row " << i;
  }
}

class WeightedWorkFixture : public testing::Test {
 protected:
  // Every lane limited to 0x1d00ffff, every lane holding 101 blocks of bits B.
  void SetUp() override {
    params = mainnet();
    params.lane_limit_bits = {0x1d00ffff, 0x1d00ffff, 0x1d00ffff, 0x1d00ffff};
    state.next_height = 1000;
    for (std::uint8_t j = 0; j < kPowAlgoCount; ++j) {
      state.lanes[j].history = spaced(101, 0, 240, kB, j);
      state.lanes[j].last_height = 999;
    }
  }
  static constexpr std::uint32_t kB = 0x1b0404cb;
  NetworkParams params;
  MultiState state;
  U256 m = pow::work_from_bits(kB);
};

TEST_F(WeightedWorkFixture, TypicalEasyAndHardBlocks) {
  EXPECT_EQ(multi::weighted_work(0, kB, state, params).value(), m);
  // Four times easier: a quarter (rounded down).
  const std::uint32_t easier = pow::target_to_bits(*checked_mul(*pow::bits_to_target(kB), 4));
  const U256 we = pow::work_from_bits(easier);
  EXPECT_EQ(multi::weighted_work(0, easier, state, params).value(),
            *checked_div(*mul_wide(we, m).to_u256(), m));
  // Harder blocks never add more than the mean.
  EXPECT_EQ(multi::weighted_work(0, 0x1a0404cb, state, params).value(), m);
  EXPECT_EQ(multi::weighted_work(4, kB, state, params).error(), BlockError::bad_algo(4));
}

TEST_F(WeightedWorkFixture, IdleLaneDecay) {
  // A lane idle for C blocks keeps m - m * min(C - 25, 75) / 75, never below
  // its minimum work; the block's own lane is never idle.
  const U256 minw = pow::work_from_bits(0x1d00ffff);
  struct Case {
    std::uint64_t idle;
    U256 lane_value;
  } cases[] = {
      {25, m},
      {26, m - *checked_div(m, U256(75))},
      {60, m - *checked_div(*checked_mul(m, 35), U256(75))},
      {100, minw},
      {900, minw},
  };
  for (const Case& c : cases) {
    MultiState s = state;
    s.lanes[3].last_height = s.next_height - c.idle;
    const U256 expected = multi::geometric_mean4(m, m, m, c.lane_value);
    EXPECT_EQ(multi::weighted_work(0, kB, s, params).value(), expected) << c.idle;
    // The idle lane itself: v_L is its undecayed median, so the block adds
    // min(G, w * G / m) = G.
    EXPECT_EQ(multi::weighted_work(3, kB, s, params).value(), m) << c.idle;
  }
}

TEST_F(WeightedWorkFixture, LanesWithoutBlocks) {
  MultiState s = state;
  s.lanes[2] = LaneState{};
  const U256 minw = pow::work_from_bits(0x1d00ffff);
  EXPECT_EQ(multi::weighted_work(0, kB, s, params).value(), multi::geometric_mean4(m, m, minw, m));
  // A lane's first block: its history is padded with minimum works.
  const U256 first = multi::weighted_work(2, kB, s, params).value();
  EXPECT_EQ(first, multi::geometric_mean4(m, m, minw, m));
}

TEST(Isqrt, Table) {
  EXPECT_EQ(multi::isqrt512(U512(0)), U256(0));
  EXPECT_EQ(multi::isqrt512(U512(1)), U256(1));
  EXPECT_EQ(multi::isqrt512(U512(3)), U256(1));
  EXPECT_EQ(multi::isqrt512(U512(4)), U256(2));
  EXPECT_EQ(multi::isqrt512(U512(99)), U256(9));
  EXPECT_EQ(multi::isqrt512(U512(100)), U256(10));
  EXPECT_EQ(multi::isqrt512(U512::max()), U256::max());
  const U256 big = *U256::from_hex("fedcba9876543210fedcba9876543210fedcba9876543210");
  EXPECT_EQ(multi::isqrt512(mul_wide(big, big)), big);
  EXPECT_EQ(multi::isqrt512(mul_wide(big, big) - U512(1)), big - U256(1));
  EXPECT_EQ(multi::isqrt512(mul_wide(U256::max(), U256::max())), U256::max());
  EXPECT_EQ(multi::geometric_mean4(U256(16), U256(16), U256(16), U256(16)), U256(16));
  EXPECT_EQ(multi::geometric_mean4(U256(1), U256(1), U256(1), U256(0)), U256(0));
}

TEST(CountedWork, LateBlocksAddNothing) {
  const auto& p = mainnet();
  MultiState s;
  s.next_height = 101;
  const BlockHeader parent = header_on(0, 10'000, 0x1d00ffff);
  const U256 full = multi::weighted_work(0, 0x1d00ffff, s, p).value();
  ASSERT_FALSE(full.is_zero());
  struct Case {
    std::uint64_t time;
    std::uint64_t parent_height;
    bool counted;
  } cases[] = {
      {10'599, 100, true},
      {10'600, 100, false},
      {9'000, 100, true},  // earlier than the parent
      {UINT64_MAX, 100, false},
  };
  for (const Case& c : cases) {
    const auto w =
        stake::counted_work(header_on(0, c.time, 0x1d00ffff), parent, c.parent_height, s, p);
    ASSERT_TRUE(w.has_value());
    EXPECT_EQ(*w, c.counted ? full : U256(0)) << c.time;
  }
  // Saturating: a parent at the top of time.
  const BlockHeader late_parent = header_on(0, UINT64_MAX - 10, 0x1d00ffff);
  EXPECT_EQ(
      stake::counted_work(header_on(0, UINT64_MAX - 5, 0x1d00ffff), late_parent, 100, s, p).value(),
      full);
  EXPECT_EQ(
      stake::counted_work(header_on(0, UINT64_MAX, 0x1d00ffff), late_parent, 100, s, p).value(),
      U256(0));
  EXPECT_EQ(stake::counted_work(header_on(5, 10'001, 0x1d00ffff), parent, 100, s, p).error(),
            BlockError::bad_algo(5));
}

TEST(CountedWork, VoteWaitOnceVotingRuns) {
  // With a vote wait shorter than the late-block delay, the voting rule is
  // the one that bites, and only once voting has started.
  NetworkParams p = mainnet();
  p.vote_wait_max = 300;
  MultiState s;
  const BlockHeader parent = header_on(0, 10'000, 0x1d00ffff);
  const BlockHeader child = header_on(0, 10'300, 0x1d00ffff);
  const std::uint64_t voting =
      p.voting_start;  // a multiple of the snapshot interval, past stake_epoch
  ASSERT_GE(voting, p.stake_epoch);
  EXPECT_EQ(stake::counted_work(child, parent, voting, s, p).value(), U256(0));
  EXPECT_EQ(stake::counted_work(child, parent, voting + p.snapshot_interval - 1, s, p).value(),
            U256(0));
  EXPECT_FALSE(stake::counted_work(child, parent, voting - 1, s, p).value().is_zero());
  EXPECT_FALSE(stake::counted_work(header_on(0, 10'299, 0x1d00ffff), parent, voting, s, p)
                   .value()
                   .is_zero());
}

}  // namespace
}  // namespace solvenby
