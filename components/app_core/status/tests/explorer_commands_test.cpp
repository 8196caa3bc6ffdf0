// The explorer summary and the recent-block statistics over real headers:
// a light client whose active chain alternates the SHA-256d and scrypt
// lanes (the lanes counted, the shares in the summary, one walk per tip),
// a stored header that can't be read part-way down the walk (the
// statistics fail with the light client's sentence, the overview goes on
// without them), and a full node's mined blocks.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "app_core/testing/full_node_core.h"
#include "app_core/testing/light_core.h"
#include "app_core/testing/mined_node.h"
#include "app_core/testing/pin_env.h"
#include "contract/catalog.h"
#include "light/testing/header_chain.h"

namespace solvenby {
namespace {

using app_core_testing::LightCore;
using light_testing::HeaderChain;

class LightLanes : public ::testing::Test {
 protected:
  void SetUp() override {
    f.clock.set_unix_seconds(1'800'000'000);  // after the headers' times
    // Heights 1 to 20, odd ones SHA-256d, even ones scrypt.
    for (int i = 0; i < 20; ++i) chain.next(0, static_cast<std::uint8_t>(i % 2));
    follow();
  }
  void follow() {
    f.client->with_store([&](HeaderStore& s) {
      ASSERT_TRUE(s.accept_headers(chain.headers(), f.clock.unix_seconds()));
      ASSERT_TRUE(s.switch_active(chain.tip_id()));
    });
  }

  LightCore f;
  HeaderChain chain;
};

TEST_F(LightLanes, LanesCountedOncePerTipAndSharedInTheSummary) {
  auto shares = f.core->status().recent_blocks_stats(chain.tip_id(), std::nullopt);
  ASSERT_TRUE(shares) << shares.error();
  ASSERT_EQ(shares->lanes.size(), 4u);
  const std::uint32_t recent[] = {10, 10, 0, 0};
  const std::uint32_t pairs[] = {9, 9, 0, 0};
  for (int lane = 0; lane < 4; ++lane) {
    EXPECT_EQ(shares->lanes[lane].blocks_of_last_100, recent[lane]) << lane;
    EXPECT_EQ(shares->lanes[lane].sample_blocks, pairs[lane]) << lane;
  }
  EXPECT_FALSE(shares->cap_in_force);  // two lanes only
  EXPECT_EQ(shares->shares_from, app::FiguresSource::unavailable);
  EXPECT_FALSE(shares->staked_share_bp);
  EXPECT_EQ(f.core->status().lane_walks(), 1u);

  auto summary = f.core->status().explorer_summary();
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_TRUE(summary->light);
  ASSERT_EQ(summary->lane_share.size(), 4u);
  EXPECT_EQ(summary->lane_share[0], (explorer::LaneShare{"SHA-256", 50}));
  EXPECT_EQ(summary->lane_share[1], (explorer::LaneShare{"Scrypt", 50}));
  EXPECT_EQ(summary->lane_share[2].percent, 0u);
  EXPECT_EQ(f.core->status().lane_walks(), 1u);  // the same tip: the kept lanes

  // A new tip is walked again.
  chain.next(0, 0);
  follow();
  shares = f.core->status().recent_blocks_stats(chain.tip_id(), std::nullopt);
  ASSERT_TRUE(shares);
  EXPECT_EQ(shares->lanes[0].blocks_of_last_100, 11u);
  EXPECT_EQ(f.core->status().lane_walks(), 2u);
}

TEST_F(LightLanes, AHeaderThatCantBeReadFailsTheStatisticsOnly) {
  const app_core_testing::PinEnv env;
  ASSERT_TRUE(f.core->session().restore_wallet(
      "correct horse battery",
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
      "about"));
  // The header at height 10 is damaged in the store.
  f.client->with_store([&](HeaderStore& s) {
    const std::string sql =
        "UPDATE headers SET header = x'00' WHERE hash = x'" + chain.id_at(10).hex() + "'";
    ASSERT_EQ(sqlite3_exec(s.raw_db(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  });
  auto shares = f.core->status().recent_blocks_stats(chain.tip_id(), std::nullopt);
  ASSERT_FALSE(shares);
  EXPECT_NE(shares.error().english(), contract::english_of("refusals.explorerUnreadable"));
  EXPECT_EQ(f.core->status().lane_walks(), 0u);
  // The summary answers the statistics' own sentence; the overview goes on
  // without the lanes.
  auto summary = f.core->status().explorer_summary();
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error(), shares.error());
  auto overview = f.core->status().overview();
  ASSERT_TRUE(overview) << overview.error();
  EXPECT_FALSE(overview->network);
}

TEST(FullNodeLanes, MinedBlocksOnTheSha256dLane) {
  app_core_testing::FullNodeCore f;
  auto empty = f.core->status().explorer_summary();
  ASSERT_TRUE(empty) << empty.error();
  for (const explorer::LaneShare& s : empty->lane_share) EXPECT_EQ(s.percent, 0u) << s.lane;

  Hash256 payout;
  payout.bytes.fill(0x5A);
  const std::vector<Hash256> ids = app_core_testing::mine_blocks(*f.node.node, payout, 3);
  ASSERT_EQ(ids.size(), 3u);
  auto summary = f.core->status().explorer_summary();
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->lane_share[0], (explorer::LaneShare{"SHA-256", 100}));
  auto shares = f.core->status().recent_blocks_stats(ids.back(), std::nullopt);
  ASSERT_TRUE(shares);
  EXPECT_EQ(shares->lanes[0].blocks_of_last_100, 3u);  // genesis is not counted
  EXPECT_EQ(shares->lanes[0].sample_blocks, 2u);
  // A tip the node doesn't know walks nothing.
  Hash256 unknown;
  unknown.bytes.fill(0x11);
  shares = f.core->status().recent_blocks_stats(unknown, std::nullopt);
  ASSERT_TRUE(shares);
  EXPECT_EQ(shares->lanes[0].blocks_of_last_100, 0u);
}

}  // namespace
}  // namespace solvenby
