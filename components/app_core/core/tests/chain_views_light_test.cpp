// The chain summaries and explorer views of a light-mode AppCore over a
// light client of the regtest network: its tip from the header store
// (time 0 when the tip's header is missing, the store's sentence when the
// active chain cannot be read, and the explorer's own sentence then), no
// status figures before any status round, and explorer replies marked
// light.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "app_core/explorer/explorer_views.h"
#include "app_core/testing/light_core.h"
#include "consensus/rules/genesis.h"

namespace solvenby {
namespace {

using app_core_testing::LightCore;

void sql(LightCore& f, const char* text) {
  f.client->with_store([&](HeaderStore& s) {
    ASSERT_EQ(sqlite3_exec(s.raw_db(), text, nullptr, nullptr, nullptr), SQLITE_OK) << text;
  });
}

TEST(LightChainViews, TheTipComesFromTheHeaderStore) {
  LightCore f;
  const Block genesis = genesis::block(NetworkParams::of(Network::regtest));
  auto tip = f.core->chain_summary();
  ASSERT_TRUE(tip) << tip.error();
  EXPECT_EQ(*tip, (ChainTipSummary{genesis.id(), 0, genesis.header.time}));
  EXPECT_GT(tip->time, 0u);

  // The tip's header is gone from the store: the tip still reads, time 0.
  sql(f, "DELETE FROM headers");
  tip = f.core->chain_summary();
  ASSERT_TRUE(tip) << tip.error();
  EXPECT_EQ(*tip, (ChainTipSummary{genesis.id(), 0, 0}));

  // No active chain at all: the store's own sentence.
  sql(f, "DELETE FROM active");
  tip = f.core->chain_summary();
  ASSERT_FALSE(tip);
  EXPECT_NE(tip.error().find("no row for the active tip"), std::string::npos) << tip.error();
  // The explorer answers its own sentence instead.
  const auto page = f.core->explorer_blocks(std::nullopt, 10);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error(), AppCore::kExplorerUnreadableText);
}

TEST(LightChainViews, NoStatusRoundNoFiguresAndNoPeers) {
  LightCore f;
  const auto stakes = f.core->stake_summary();
  ASSERT_TRUE(stakes);
  EXPECT_FALSE(*stakes);
  EXPECT_EQ(f.core->peer_count(), 0u);
  EXPECT_EQ(f.core->final_height(), 0u);
  const auto uncertain = f.core->uncertain_blocks();
  ASSERT_TRUE(uncertain) << uncertain.error();
  EXPECT_TRUE(uncertain->empty());

  const auto sum = f.core->explorer_summary({});
  ASSERT_TRUE(sum) << sum.error();
  EXPECT_TRUE(sum->light);
  EXPECT_EQ(sum->figures, "unavailable");
  EXPECT_FALSE(sum->issued);
  EXPECT_FALSE(sum->dev_fund);
}

TEST(LightChainViews, ExplorerRepliesOverGenesisAlone) {
  LightCore f;
  const auto page = f.core->explorer_blocks(std::nullopt, 50);
  ASSERT_TRUE(page) << page.error();
  EXPECT_TRUE(page->light);
  EXPECT_TRUE(page->blocks.empty());
  const Block genesis = genesis::block(NetworkParams::of(Network::regtest));
  const auto found = f.core->explorer_lookup(genesis.id().hex());
  ASSERT_TRUE(found) << found.error();
  EXPECT_TRUE(found->light);
  EXPECT_EQ(found->message, std::string(explorer::kNoIndexYetText));
}

}  // namespace
}  // namespace solvenby
