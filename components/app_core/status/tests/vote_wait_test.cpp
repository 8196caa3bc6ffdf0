// A regtest chain with voting open whose next block waits for stake votes,
// read by the wallet with its clock moved past the old half-hour stall
// mark: the overview tells which block waits for how many votes and from
// when one may come without them, calls nothing stalled, and sending is
// not refused for it; past the longest wait and 30 block times after it
// the chain is stalled.
#include <gtest/gtest.h>

#include <tuple>

#include "app_core/core/app_core.h"
#include "app_core/testing/core_fixture.h"
#include "app_core/testing/pin_env.h"
#include "node/mempool/block_template.h"
#include "node/testing/stake_net.h"
#include "wallet_core/testing/raw_db.h"

namespace solvenby {
namespace {

using node_testing::StakeNet;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

TEST(VoteWait, TheOverviewSaysTheWaitAndNothingIsRefusedForIt) {
  app_core_testing::PinEnv env;
  StakeNet net;
  StakeNet::Member& host = net.add_node();
  app_core_testing::DataFolder folder;
  std::shared_ptr<AppCore> core =
      AppCore::open_full_node(host.node, folder.wallet(), app_core_testing::fast_kdf(),
                              app_core_testing::loopback_services(),
                              AppClocks{&net.clock(), &net.clock()});
  ASSERT_TRUE(core->session().restore_wallet(kPassword, kWords));
  // The base chain's blocks carry no real block filters: the wallet starts
  // at the base tip, its stored tip row planted.
  const auto [height, id, filter_root, tip_time] = host.node->read_chain([](const ChainView& c) {
    const IndexEntry* e = c.index_entry(c.tip());
    return std::tuple(c.tip_height(), c.tip(), e->header.filter_root, e->header.time);
  });
  ASSERT_TRUE(core->session().with_open([&](Wallet& w) {
    auto st = sql::prepare(test::raw_db(w),
                           "INSERT OR REPLACE INTO blocks (height, hash, filter_root) "
                           "VALUES (?1, ?2, ?3)");
    ASSERT_TRUE(st);
    ASSERT_TRUE(st->bind(1, static_cast<std::int64_t>(height)));
    ASSERT_TRUE(st->bind(2, id.view()));
    ASSERT_TRUE(st->bind(3, filter_root.view()));
    ASSERT_TRUE(st->run());
  }));
  const std::uint64_t wait = StakeNet::regtest().vote_wait_max;

  // 31 minutes after the tip, no vote has come: the next block waits.
  net.clock().set_unix_seconds(tip_time + 31 * 60);
  auto v = core->status().overview();
  ASSERT_TRUE(v) << v.error();
  ASSERT_TRUE(v->vote_wait);
  EXPECT_EQ(*v->vote_wait, (app::VoteWait{height + 1, 0, vote::kVotesNeeded, tip_time + wait}));
  EXPECT_FALSE(v->no_block_minutes);
  EXPECT_EQ(v->connection, app::NodeStatus::ok);
  EXPECT_TRUE(core->sends().ready_to_spend()) << "nothing is refused while the chain waits";

  // The wait is over: a block may come without votes, and nobody has made
  // one for 30 block times more.
  net.clock().set_unix_seconds(tip_time + wait + 30 * 60 + 1);
  v = core->status().overview();
  ASSERT_TRUE(v) << v.error();
  EXPECT_FALSE(v->vote_wait);
  // A regtest node alone tells an old tip to nobody (its network makes
  // blocks when someone mines one).
  EXPECT_FALSE(v->no_block_minutes);
}

}  // namespace
}  // namespace solvenby
