// The overview in both modes: over a regtest full node whose blocks pay the
// wallet (balances by class, the node's own figures, the connection word
// while the wallet falls behind, the lanes walked once per tip), and over a
// light client with no connection (offline, no figures, the branch status,
// and an overview that survives a branch status that fails); computed
// once per generation of what it shows, and again when that moves.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "app_core/testing/light_core.h"
#include "app_core/testing/mined_core.h"
#include "app_core/testing/mined_node.h"
#include "app_core/testing/pin_env.h"
#include "app_core/text/text_helpers.h"
#include "common/amount.h"
#include "node/session/answer_serving.h"

namespace solvenby {
namespace {

using amount::kCoin;
using app_core_testing::LightCore;
using app_core_testing::MinedCore;
using app_core_testing::PinEnv;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

class FullOverview : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m.core->session().restore_wallet(kPassword, kWords)); }
  app::Overview overview() {
    auto v = m.core->status().overview();
    EXPECT_TRUE(v) << v.error();
    return v ? *v : app::Overview{};
  }

  PinEnv env;
  MinedCore m;
};

TEST(OverviewLocked, AnswersTheLockedSentenceInBothModes) {
  PinEnv env;
  MinedCore full;
  EXPECT_EQ(full.core->status().overview().error(), contract::Message(kWalletLockedSaid));
  LightCore light;
  EXPECT_EQ(light.core->status().overview().error(), contract::Message(kWalletLockedSaid));
  ASSERT_TRUE(light.core->session().restore_wallet(kPassword, kWords));
  light.core->session().lock_wallet();
  EXPECT_EQ(light.core->status().overview().error(), contract::Message(kWalletLockedSaid));
}

TEST_F(FullOverview, BalancesByClassAndTheNodesOwnFigures) {
  // Two blocks pay the wallet (still maturing), and a payment to it waits
  // in the node's pool.
  m.mine_to_wallet();
  m.mine_to_wallet();
  m.pay_wallet(1, 3 * kCoin);
  m.sync_wallet();

  const app::Overview v = overview();
  const std::uint64_t height = m.node->read_chain([](const ChainView& c) { return c.tip_height(); });
  EXPECT_EQ(v.chain_height, height);
  EXPECT_EQ(v.wallet_height, height);
  EXPECT_EQ(v.mode, "full");
  // Regtest without peers: caught up is ok, and the own node confirms it.
  EXPECT_EQ(v.connection, app::NodeStatus::ok);
  EXPECT_EQ(v.balance_check, app::BalanceCheck::own_node);
  EXPECT_EQ(v.peers, 0u);

  const Balances b =
      m.core->session().with_open([](Wallet& w) { return *w.coins().balances(); }).value();
  ASSERT_GT(b.maturing, 0u);
  EXPECT_EQ(b.incoming, 3 * kCoin);
  EXPECT_EQ(v.balance, amount::format_amount(b.total + b.incoming));
  EXPECT_EQ(v.not_spendable_yet, amount::format_amount(b.pending_change + b.maturing + b.incoming +
                                                       b.staked + b.unlocking));
  EXPECT_EQ(v.maturing, amount::format_amount(b.maturing));
  EXPECT_EQ(v.incoming, "3");
  EXPECT_EQ(v.spendable, amount::format_amount(b.spendable));
  EXPECT_EQ(v.staked, "0");
  // The two blocks' rewards came within the day.
  EXPECT_EQ(v.earned_24h, v.maturing);
  EXPECT_EQ(v.earned_7d, v.maturing);
  EXPECT_FALSE(v.safety_problem);
  EXPECT_TRUE(v.phrase_checked);  // a restored wallet counts as checked

  // The figures are the node's own status answer.
  const auto reply = status_reply(*m.node);
  ASSERT_TRUE(reply);
  EXPECT_EQ(v.figures, app::FiguresSource::verified);
  EXPECT_EQ(v.dev_fund_total, amount::format_amount(reply->amount_a));
  EXPECT_EQ(v.liquidity_pool_total, amount::format_amount(reply->amount_b));
  EXPECT_EQ(v.staking_apr, app::apr_percent_text(reply->yield_bps));
  EXPECT_FALSE(v.stake_check);
  EXPECT_EQ(v.key_changed_nodes, 0u);
  EXPECT_FALSE(v.finality_conflict);

  // The lanes: every block of this chain is mined on the SHA-256d lane.
  ASSERT_TRUE(v.network);
  ASSERT_EQ(v.network->lanes.size(), 4u);
  EXPECT_EQ(v.network->lanes[0].blocks_of_last_100, 100u);
  EXPECT_EQ(v.network->lanes[0].sample_blocks, 60u);
  EXPECT_EQ(v.network->lanes[1].blocks_of_last_100, 0u);
  EXPECT_FALSE(v.network->cap_in_force);
  EXPECT_EQ(v.network->shares_from, app::FiguresSource::verified);
}

TEST_F(FullOverview, TheConnectionWordWhileTheWalletFallsBehind) {
  m.mine_to_finder(1);
  m.sync_wallet();
  EXPECT_EQ(overview().connection, app::NodeStatus::ok);
  // Two blocks behind: syncing, the balance still confirmed; three: not.
  m.mine_to_finder(2);
  app::Overview v = overview();
  EXPECT_EQ(v.connection, app::NodeStatus::syncing);
  EXPECT_EQ(v.chain_height, v.wallet_height + 2);
  EXPECT_EQ(v.balance_check, app::BalanceCheck::own_node);
  m.mine_to_finder(1);
  v = overview();
  EXPECT_EQ(v.connection, app::NodeStatus::syncing);
  EXPECT_FALSE(v.balance_check);
}

TEST_F(FullOverview, TheLanesAreWalkedOncePerTip) {
  const std::uint64_t walks = m.core->status().lane_walks();
  const app::Overview first = overview();
  const app::Overview again = overview();
  EXPECT_EQ(m.core->status().lane_walks(), walks + 1);
  EXPECT_EQ(first.network, again.network);
  // The explorer's summary at the same tip uses the kept lanes too.
  ASSERT_TRUE(m.core->status().explorer_summary());
  EXPECT_EQ(m.core->status().lane_walks(), walks + 1);
  m.mine_to_finder(1);
  (void)overview();
  EXPECT_EQ(m.core->status().lane_walks(), walks + 2);
}

TEST_F(FullOverview, IsComputedOncePerGenerationOfWhatItShows) {
  m.sync_wallet();
  app::Status& status = m.core->status();
  const app::Overview first = overview();
  const std::uint64_t computed = status.overview_computations();
  const std::uint64_t generation = status.views_generation();
  // Nothing moved: answered from the last one, and check_views agrees.
  EXPECT_EQ(overview().balance, first.balance);
  EXPECT_FALSE(status.check_views());
  EXPECT_EQ(status.overview_computations(), computed);
  EXPECT_EQ(status.views_generation(), generation);

  // Each move raises the generation, and the next overview is computed
  // once: it shows the move.
  struct Move {
    const char* what;
    std::function<void()> make;
    std::function<void(const app::Overview&)> shows;
  };
  const std::uint64_t height = first.chain_height;
  const std::vector<Move> moves = {
      {"a new tip",
       [&] { ASSERT_EQ(app_core_testing::mine_blocks(*m.node, m.finder.lock(), 1).size(), 1u); },
       [&](const app::Overview& v) {
         EXPECT_EQ(v.chain_height, height + 1);
         EXPECT_EQ(v.wallet_height, height);
       }},
      {"the wallet synced", [&] { m.sync_wallet(); },
       [&](const app::Overview& v) { EXPECT_EQ(v.wallet_height, height + 1); }},
      {"a payment waiting in the pool",
       [&] {
         m.pay_wallet(1, 2 * kCoin);
         m.sync_wallet();
       },
       [&](const app::Overview& v) { EXPECT_EQ(v.incoming, "2"); }},
      {"a minute of the wall clock", [&] { m.clock.advance(std::chrono::minutes(1)); },
       [&](const app::Overview& v) { EXPECT_EQ(v.incoming, "2"); }},
      {"a configured name not found",
       [&] { status.set_unresolved_nodes({"nosuch.invalid:39333"}); },
       [&](const app::Overview& v) {
         EXPECT_EQ(v.unresolved_nodes, std::vector<std::string>{"nosuch.invalid:39333"});
       }},
      {"the name found at last", [&] { status.set_unresolved_nodes({}); },
       [&](const app::Overview& v) { EXPECT_TRUE(v.unresolved_nodes.empty()); }},
  };
  for (const Move& move : moves) {
    SCOPED_TRACE(move.what);
    const std::uint64_t before = status.overview_computations();
    const std::uint64_t gen = status.views_generation();
    move.make();
    const app::Overview v = overview();
    move.shows(v);
    EXPECT_GT(status.views_generation(), gen);
    EXPECT_EQ(status.overview_computations(), before + 1);
    (void)overview();
    EXPECT_EQ(status.overview_computations(), before + 1);
  }

  // A lock is a move too: the locked answer, then a fresh one on unlock.
  m.core->session().lock_wallet();
  EXPECT_EQ(status.overview().error(), contract::Message(kWalletLockedSaid));
  ASSERT_TRUE(m.core->session().unlock(kPassword));
  const std::uint64_t before = status.overview_computations();
  EXPECT_EQ(overview().incoming, "2");
  EXPECT_EQ(status.overview_computations(), before + 1);
}

class LightOverview : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(f.core->session().restore_wallet(kPassword, kWords)); }
  PinEnv env;
  LightCore f;
};

TEST_F(LightOverview, OfflineWithoutConnectionsAndNoFigures) {
  auto v = f.core->status().overview();
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->mode, "light");
  // No connection: offline even on the regression-test network, so the
  // balance is not confirmed.
  EXPECT_EQ(v->connection, app::NodeStatus::offline);
  EXPECT_FALSE(v->balance_check);
  EXPECT_EQ(v->peers, 0u);
  // No status round yet: no figures.
  EXPECT_EQ(v->figures, app::FiguresSource::unavailable);
  EXPECT_FALSE(v->liquidity_pool_total);
  EXPECT_FALSE(v->dev_fund_total);
  EXPECT_FALSE(v->staking_apr);
  // The branch status of a fresh store.
  ASSERT_TRUE(v->stake_check);
  EXPECT_EQ(v->stake_check->label, "verified");
  EXPECT_EQ(v->stake_check->branch, "up_to_date");
  EXPECT_FALSE(v->stake_check->checkpoint_outdated);  // never on regtest
  EXPECT_FALSE(v->stake_check->work_only_from);
  // Genesis alone: no lane has blocks.
  ASSERT_TRUE(v->network);
  for (const explorer::LaneRate& r : v->network->lanes) {
    EXPECT_EQ(r.hashes_per_second, "0");
    EXPECT_EQ(r.sample_blocks, 0u);
    EXPECT_EQ(r.blocks_of_last_100, 0u);
  }
  EXPECT_FALSE(v->network->cap_in_force);
  EXPECT_EQ(v->key_changed_nodes, 0u);
  EXPECT_FALSE(v->clock_lag_minutes);
}

TEST_F(LightOverview, ABranchStatusThatFailsLeavesItOutButNodeInfoFails) {
  // A damaged "work_only_from" record: the branch status can't be read.
  f.client->with_store([](HeaderStore& s) {
    ASSERT_EQ(sqlite3_exec(s.raw_db(),
                           "INSERT OR REPLACE INTO meta (key, value) VALUES ('work_only_from', "
                           "x'0102')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
  });
  auto v = f.core->status().overview();
  ASSERT_TRUE(v) << v.error();
  EXPECT_FALSE(v->stake_check);
  EXPECT_FALSE(v->balance_check);
  auto info = f.core->status().node_info();
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error(), "header store is damaged: bad work_only_from");
}

}  // namespace
}  // namespace solvenby
