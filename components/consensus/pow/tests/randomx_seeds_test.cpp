#include "consensus/pow/randomx_seeds.h"

#include <gtest/gtest.h>

#include <map>

namespace solvenby {
namespace {

Hash256 seed_of(std::uint8_t b) {
  Hash256 h{};
  h.bytes.fill(b);
  return h;
}

TEST(NativeSeed, HeightSchedule) {
  struct Case {
    std::uint64_t height, seed_height;
  } cases[] = {
      {0, 0},       {1, 0},       {2112, 0},
      {2113, 2048}, {4160, 2048}, {4161, 4096},
      {6208, 4096}, {6209, 6144}, {UINT64_MAX, (UINT64_MAX - 65) & ~2047ULL},
  };
  for (const Case& c : cases)
    EXPECT_EQ(seeds::native_seed_height(c.height), c.seed_height) << c.height;
}

TEST(NativeSeed, LooksUpTheSeedBlock) {
  struct Blocks : BlockIdSource {
    std::map<std::uint64_t, Hash256> ids;
    std::optional<Hash256> block_id_at(std::uint64_t h) const override {
      auto it = ids.find(h);
      if (it == ids.end()) return std::nullopt;
      return it->second;
    }
  } blocks;
  blocks.ids[0] = seed_of(1);
  blocks.ids[2048] = seed_of(2);
  EXPECT_EQ(native_seed(100, blocks), seed_of(1));
  EXPECT_EQ(native_seed(2113, blocks), seed_of(2));
  EXPECT_EQ(native_seed(4161, blocks), std::nullopt);
}

using Kind = SeedAdmission::Kind;

TEST(SeedState, LivenessWindows) {
  // Introduced at 1,000, used again at 1,200.
  SeedState s = *SeedState{}.apply(seed_of(1), 1000);
  s = *s.apply(seed_of(1), 1200);
  ASSERT_EQ(s.seeds.size(), 1u);
  EXPECT_EQ(s.seeds[0], (SeedEntry{seed_of(1), 1000, 1200}));
  EXPECT_TRUE(SeedState::is_live(s.seeds[0], 1500));   // 300 after its last use
  EXPECT_FALSE(SeedState::is_live(s.seeds[0], 1560));  // 360 after
  EXPECT_TRUE(SeedState::is_live(s.seeds[0], 1559));
  EXPECT_TRUE(SeedState::is_live(s.seeds[0], 0));  // differences saturate at zero

  // Kept in use every 300 blocks, it still dies 6,144 after its introduction.
  SeedState used = *SeedState{}.apply(seed_of(1), 1000);
  for (std::uint64_t h = 1300; h < 7144; h += 300) {
    auto a = used.admit(seed_of(1), h);
    ASSERT_TRUE(a.has_value()) << h;
    ASSERT_EQ(a->kind, Kind::Refresh) << h;
    used = *used.apply(seed_of(1), h);
  }
  EXPECT_EQ(used.admit(seed_of(1), 7143)->kind, Kind::Refresh);
  const auto at_end = used.admit(seed_of(1), 7144);
  ASSERT_TRUE(at_end.has_value());
  EXPECT_EQ(at_end->kind, Kind::New);  // dead: it may only come back as a new seed
}

TEST(SeedState, IntroductionSpacing) {
  const SeedState s = *SeedState{}.apply(seed_of(1), 500);
  EXPECT_EQ(s.admit(seed_of(2), 628).error(), BlockError::seed_not_allowed());  // h + 128
  EXPECT_EQ(s.apply(seed_of(2), 628).error(), BlockError::seed_not_allowed());
  EXPECT_EQ(s.admit(seed_of(2), 629)->kind, Kind::New);  // h + 129
  // The seed that was introduced is refreshed at any time meanwhile.
  EXPECT_EQ(s.admit(seed_of(1), 501)->kind, Kind::Refresh);
  const SeedState t = *s.apply(seed_of(2), 629);
  ASSERT_EQ(t.introductions.size(), 1u);  // the old introduction is no longer recent
  EXPECT_EQ(t.introductions[0], (SeedIntro{629, seed_of(2)}));
  EXPECT_EQ(t.seeds.size(), 2u);
}

TEST(SeedState, EvictionOrder) {
  struct Case {
    std::uint64_t last[3];
    std::uint8_t evicted;  // seed byte of the entry to drop
  } cases[] = {
      {{10, 10, 12}, 1},  // tie at 10: the smaller seed
      {{12, 10, 10}, 2},
      {{11, 12, 10}, 3},
      {{10, 11, 12}, 1},
  };
  for (const Case& c : cases) {
    SeedState s;
    for (std::uint8_t i = 0; i < 3; ++i) {
      s.seeds.push_back(SeedEntry{seed_of(static_cast<std::uint8_t>(i + 1)), 5, c.last[i]});
    }
    const auto a = s.admit(seed_of(9), 200);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->kind, Kind::New);
    EXPECT_EQ(a->evict, seed_of(c.evicted));
    const SeedState next = *s.apply(seed_of(9), 200);
    ASSERT_EQ(next.seeds.size(), 3u);
    for (const SeedEntry& e : next.seeds) EXPECT_NE(e.seed, seed_of(c.evicted));
    EXPECT_EQ(next.seeds.back(), (SeedEntry{seed_of(9), 200, 200}));
  }
  // With one of the three dead there is room: nothing is evicted and the dead
  // entry is dropped.
  SeedState s;
  s.seeds = {{seed_of(1), 5, 10}, {seed_of(2), 5, 300}, {seed_of(3), 5, 301}};
  const auto a = s.admit(seed_of(9), 400);
  EXPECT_EQ(a->evict, std::nullopt);
  const SeedState next = *s.apply(seed_of(9), 400);
  EXPECT_EQ(next.seeds, (std::vector<SeedEntry>{
                            {seed_of(2), 5, 300}, {seed_of(3), 5, 301}, {seed_of(9), 400, 400}}));
}

TEST(SeedState, ApplyLeavesItsArgument) {
  const SeedState s = *SeedState{}.apply(seed_of(1), 10);
  const SeedState copy = s;
  (void)s.apply(seed_of(1), 20);
  EXPECT_EQ(s, copy);
}

TEST(SeedState, Encoding) {
  SeedState s;
  s.seeds = {{seed_of(1), 7, 9}, {seed_of(2), 0x0102030405060708ULL, UINT64_MAX}};
  s.introductions = {{9, seed_of(2)}};
  const Bytes enc = s.encode();
  ASSERT_EQ(enc.size(), 4u + 2 * 48 + 4 + 40);
  EXPECT_EQ(enc[0], 2);
  EXPECT_EQ(enc[4], 0x01);  // first seed's bytes
  EXPECT_EQ(enc[36], 7);    // its first height, little-endian
  EXPECT_EQ(enc[100], 1);   // introduction count
  EXPECT_EQ(enc[104], 9);   // introduction height
  EXPECT_EQ(codec::decode_whole(enc, SeedState::decode), s);
  EXPECT_EQ(codec::decode_whole(SeedState{}.encode(), SeedState::decode), SeedState{});

  // Caps: four seeds, 65 introductions.
  Bytes four = {4, 0, 0, 0};
  EXPECT_EQ(codec::decode_whole(four, SeedState::decode).error(), DecodeError::too_long(4, 3));
  Bytes many = {0, 0, 0, 0, 65, 0, 0, 0};
  EXPECT_EQ(codec::decode_whole(many, SeedState::decode).error(), DecodeError::too_long(65, 64));
  // Truncation anywhere fails cleanly.
  for (std::size_t n = 0; n < enc.size(); ++n) {
    EXPECT_FALSE(codec::decode_whole(ByteView(enc).first(n), SeedState::decode).has_value()) << n;
  }
}

}  // namespace
}  // namespace solvenby
