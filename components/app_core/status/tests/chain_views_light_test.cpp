// The chain summaries and explorer views of a light-mode AppCore over a
// light client of the regtest network: its tip from the header store
// (time 0 when the tip's header is missing, the store's sentence when the
// active chain cannot be read, and the explorer's own sentence then), no
// status figures before any status round, explorer replies marked light,
// and the wallet's history marking what lies in blocks only the nodes
// called cancelled.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>

#include "app_core/explorer/explorer_views.h"
#include "app_core/testing/light_core.h"
#include "app_core/testing/pin_env.h"
#include "app_core/text/text_helpers.h"
#include "consensus/rules/genesis.h"
#include "contract/catalog.h"
#include "wallet_core/testing/wallet_fixture.h"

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
  auto tip = f.core->status().chain_summary();
  ASSERT_TRUE(tip) << tip.error();
  EXPECT_EQ(*tip, (ChainTipSummary{genesis.id(), 0, genesis.header.time}));
  EXPECT_GT(tip->time, 0u);

  // The tip's header is gone from the store: the tip still reads, time 0.
  sql(f, "DELETE FROM headers");
  tip = f.core->status().chain_summary();
  ASSERT_TRUE(tip) << tip.error();
  EXPECT_EQ(*tip, (ChainTipSummary{genesis.id(), 0, 0}));

  // No active chain at all: the store's own sentence.
  sql(f, "DELETE FROM active");
  tip = f.core->status().chain_summary();
  ASSERT_FALSE(tip);
  EXPECT_NE(tip.error().english().find("no row for the active tip"), std::string::npos) << tip.error();
  // The explorer answers its own sentence instead, and writes the store's
  // on standard error as one line.
  testing::internal::CaptureStderr();
  const auto page = f.core->status().explorer_blocks(std::nullopt, 10);
  const std::string logged = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().english(), contract::english_of("refusals.explorerUnreadable"));
  ASSERT_TRUE(page.error().phrase());
  EXPECT_EQ(page.error().phrase()->key, "refusals.explorerUnreadable");
  EXPECT_EQ(logged.rfind("explorer: ", 0), 0u) << logged;
  EXPECT_NE(logged.find("no row for the active tip"), std::string::npos) << logged;
  EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
  EXPECT_EQ(logged.back(), '\n');
  // The summary reads the tip first and answers the tip's own sentence.
  testing::internal::CaptureStderr();
  const auto summary = f.core->status().explorer_summary();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error().english(), tip.error());
}

TEST(LightChainViews, NoStatusRoundNoFiguresAndNoPeers) {
  LightCore f;
  const auto stakes = f.core->status().stake_summary();
  ASSERT_TRUE(stakes);
  EXPECT_FALSE(*stakes);
  EXPECT_EQ(f.core->status().peer_count(), 0u);
  EXPECT_EQ(f.core->status().final_height(), 0u);
  const auto uncertain = f.core->status().uncertain_blocks();
  ASSERT_TRUE(uncertain) << uncertain.error();
  EXPECT_TRUE(uncertain->empty());

  const auto sum = f.core->status().explorer_summary();
  ASSERT_TRUE(sum) << sum.error();
  EXPECT_TRUE(sum->light);
  EXPECT_EQ(sum->figures, "unavailable");
  EXPECT_FALSE(sum->issued);
  EXPECT_FALSE(sum->dev_fund);
}

TEST(LightChainViews, ExplorerRepliesOverGenesisAlone) {
  LightCore f;
  const auto page = f.core->status().explorer_blocks(std::nullopt, 50);
  ASSERT_TRUE(page) << page.error();
  EXPECT_TRUE(page->light);
  EXPECT_TRUE(page->blocks.empty());
  const Block genesis = genesis::block(NetworkParams::of(Network::regtest));
  const auto found = f.core->status().explorer_lookup(genesis.id().hex());
  ASSERT_TRUE(found) << found.error();
  EXPECT_TRUE(found->light);
  EXPECT_EQ(found->message, std::string(contract::english_of("soon.explorer.noIndexYet")));
}

// The wallet's history in light mode: a transaction in a block whose
// cancellation by vote only the nodes reported reads "possibly cancelled"
// (and not final); mined rows get no tally, as no block bodies are read.
TEST(LightWalletViews, HistoryMarksTransactionsInBlocksOnlyTheNodesCalledCancelled) {
  app_core_testing::PinEnv env;
  LightCore f;
  ASSERT_TRUE(f.core->session().restore_wallet(
      "correct horse battery",
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
      "about"));
  // The light client's active chain holds blocks 1 and 2; block 1's
  // cancellation rests on the nodes' word.
  const std::string b1 = std::string(62, '1') + "aa", b2 = std::string(62, '2') + "bb";
  sql(f, ("INSERT INTO active (height, hash) VALUES (1, x'" + b1 + "'), (2, x'" + b2 + "')").c_str());
  sql(f, ("INSERT INTO uncertain (hash, child, cancelled) VALUES (x'" + b1 + "', x'" + b2 +
          "', 1)").c_str());
  const auto uncertain = f.core->status().uncertain_blocks();
  ASSERT_TRUE(uncertain) << uncertain.error();
  EXPECT_EQ(*uncertain, (std::set<std::uint64_t>{1}));

  // The wallet, synced to height 2, was paid in block 1 and mined block 2.
  ASSERT_TRUE(f.core->session().with_open([&](Wallet& w) {
    sqlite3* db = test::raw_db(w);
    test::run_sql(db, "INSERT INTO history (txid, height, time, received, sent) VALUES (x'" +
                          std::string(64, 'c') + "', 1, 1700000000, 5000, 0)");
    auto reward =
        test::coin(test::filled(0xDD), 0,
                   test::payment(7000, *w.addresses().derived_lock(KeyKind::Receive, 0)), 2);
    reward.coinbase = true;
    test::insert_coin(db, reward);
    test::run_sql(db, "INSERT INTO history (txid, height, time, received, sent) VALUES (x'" +
                          app::hash_hex(test::filled(0xDD)) + "', 2, 1700000100, 7000, 0)");
    test::set_tip(db, 2);
  }));
  const auto rows = f.core->activity().history(10);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 2u);
  for (const app::HistoryItem& r : *rows) {
    EXPECT_EQ(r.possibly_cancelled, r.height == 1u) << r.txid;
    EXPECT_FALSE(r.final) << r.txid;  // nothing is final to the light client yet
    EXPECT_FALSE(r.votes) << r.txid;
  }
}

}  // namespace
}  // namespace solvenby
