// The vote tallies beside mined history rows, over a regtest node on a
// staked chain with voting open (node_testing's StakeNet) whose blocks carry
// the drawn voters' votes about their parents: a mined row shows the
// approvals its next block carries, out of 5; a row in the tip block shows
// none; and the explorer's row of a block shows the same votes as approvals
// of those cast. The wallet's rewards are planted in its tables as its scan
// writes them; the chain, its votes and the reads are the node's.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <map>

#include "app_core/core/app_core.h"
#include "app_core/explorer/explorer_views.h"
#include "app_core/testing/core_fixture.h"
#include "app_core/testing/pin_env.h"
#include "app_core/text/text_helpers.h"
#include "consensus/pow/pow_check.h"
#include "node/testing/stake_net.h"
#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

class HistoryVotes : public ::testing::Test {
 protected:
  HistoryVotes()
      : member(net.add_node()),
        core(AppCore::open_full_node(member.node, folder.wallet(), app_core_testing::fast_kdf(),
                                     app_core_testing::loopback_services(),
                                     AppClocks{&net.clock(), &net.clock()})) {}

  Hash256 wallet_lock() {
    auto lock = core->session().with_open([](Wallet& w) -> Result<Hash256, std::string> {
      auto l = w.addresses().derived_lock(KeyKind::Receive, 0);
      if (!l) return fail(l.error().message());
      return *l;
    });
    EXPECT_TRUE(lock);
    return lock ? *lock : Hash256{};
  }
  void submit(Block b) {
    ASSERT_TRUE(pow::grind_nonce(b.header, member.node->params(), 10'000'000));
    auto r = member.node->work().submit_block(b);
    ASSERT_TRUE(r) << r.error();
  }
  // The first `approve` + `reject` drawn voters of the tip vote on it
  // (the work service builds on a tip only once 3 votes about it are in).
  void vote_on_tip(std::size_t approve, std::size_t reject) {
    auto duties = member.node->block_votes().vote_duties();
    ASSERT_TRUE(duties) << duties.error().message();
    ASSERT_GE(duties->due.size(), approve + reject);
    for (std::size_t i = 0; i < approve + reject; ++i) {
      auto r = member.node->block_votes().handle_vote(
          net.signed_vote(duties->due[i], duties->tip, i < approve), std::nullopt);
      ASSERT_TRUE(r) << r.error().message();
    }
  }
  // A reward of the block at `height` in the wallet's tables: its coin,
  // marked a coinbase, and its history row.
  void plant_mined(std::uint64_t height, std::uint8_t id) {
    Hash256 txid;
    txid.bytes.fill(id);
    const Hash256 lock = wallet_lock();
    ASSERT_TRUE(core->session().with_open([&](Wallet& w) {
      sqlite3* db = test::raw_db(w);
      test::CoinRow coin = test::coin(txid, 0, test::payment(1'000, lock),
                                      static_cast<std::int64_t>(height));
      coin.coinbase = true;
      test::insert_coin(db, coin);
      test::run_sql(db, "INSERT INTO history (txid, height, time, received, sent) VALUES (x'" +
                            app::hash_hex(txid) + "', " + std::to_string(height) +
                            ", 1700000000, 1000, 0)");
    }));
  }
  void set_wallet_tip(std::uint64_t height) {
    ASSERT_TRUE(core->session().with_open(
        [&](Wallet& w) { test::set_tip(test::raw_db(w), static_cast<std::int64_t>(height)); }));
  }

  app_core_testing::PinEnv env;
  node_testing::StakeNet net;
  node_testing::StakeNet::Member& member;
  app_core_testing::DataFolder folder;
  std::shared_ptr<AppCore> core;
};

TEST_F(HistoryVotes, AMinedRowShowsTheApprovalsTheNextBlockCarries) {
  ASSERT_TRUE(core->session().restore_wallet(kPassword, kWords));
  // Three of the drawn voters approve the base tip, one rejects it; the
  // next block carries their votes; one more block on top.
  const Hash256 voted_id = node_testing::StakeNet::tip(member);
  const std::uint64_t voted = node_testing::StakeNet::height(member);
  vote_on_tip(3, 1);
  submit(net.sealed_template(member));
  vote_on_tip(3, 0);
  submit(net.sealed_template(member));
  const std::uint64_t tip = node_testing::StakeNet::height(member);
  ASSERT_EQ(tip, voted + 2);

  // The wallet holds rewards of the voted block, of the tip, and of an
  // earlier block of the staked chain, as its scan would have written them.
  plant_mined(voted, 0xA1);
  plant_mined(tip, 0xA2);
  plant_mined(voted - 4, 0xA3);
  set_wallet_tip(tip);

  for (int round = 0; round < 2; ++round) {  // the second from the cache
    const auto rows = core->activity().history(50);
    ASSERT_TRUE(rows) << rows.error();
    ASSERT_EQ(rows->size(), 3u);
    std::map<std::uint64_t, std::optional<app::VoteTally>> votes;
    for (const app::HistoryItem& r : *rows) {
      ASSERT_TRUE(r.mined && r.height);
      votes[*r.height] = r.votes;
    }
    EXPECT_EQ(votes[voted], (app::VoteTally{3, 5})) << round;
    EXPECT_FALSE(votes[tip]) << round;  // its block is the tip
    ASSERT_TRUE(votes[voted - 4]) << round;
    EXPECT_EQ(votes[voted - 4]->of, 5u);
    EXPECT_GE(votes[voted - 4]->approve, 3u);
  }

  // The explorer's row of the voted block tells the same tally as the
  // history: the next block's three approving votes, of five seats.
  const auto found = core->status().explorer_lookup(app::hash_hex(voted_id));
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(found->block);
  EXPECT_EQ(found->block->votes, (app::VoteTally{3, 5}));
  EXPECT_EQ(found->block->status, "Confirming");
  const auto page = core->status().explorer_blocks(std::nullopt, 1);
  ASSERT_TRUE(page && page->blocks.size() == 1);
  EXPECT_FALSE(page->blocks[0].votes);  // nothing rides on the tip yet
}

}  // namespace
}  // namespace solvenby
