// A chain that stops making blocks: the overview and the node information
// tell the minutes since its last block once the tip is older than the
// stale bound (by the wall clock the core is given), in full-node mode over
// a regtest node with a set peer and in light mode; a regtest node alone
// never does, nor a regtest network still at genesis, and on regtest
// nothing is paused by it.
#include <gtest/gtest.h>

#include <chrono>

#include "app_core/testing/light_core.h"
#include "app_core/testing/mined_core.h"
#include "app_core/testing/pin_env.h"
#include "common/testing/eventually.h"
#include "consensus/base/network_params.h"

namespace solvenby {
namespace {

using app_core_testing::LightCore;
using app_core_testing::MinedCore;
using app_core_testing::PinEnv;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// The tip's age at which each case looks, and the figure it wants.
struct Age {
  const char* name;
  std::uint64_t seconds;
  std::optional<std::uint64_t> minutes;
};

const Age kAges[] = {
    {"a fresh tip", 0, std::nullopt},
    {"the old 30-minute mark: waiting for votes is no stall", 1'801, std::nullopt},
    {"the longest vote wait", 3'600, std::nullopt},
    {"exactly at the bound", 5'400, std::nullopt},
    {"a second past it", 5'401, 90},
    {"96 minutes", 96 * 60 + 59, 96},
    {"a day and a bit", 86'400 + 125, 1'442},
};

// The overview's and the node information's figures with the clock set
// `age` after `tip_time`.
void expect_figures(AppCore& core, ManualClock& clock, std::uint64_t tip_time, const Age& age) {
  clock.set_unix_seconds(tip_time + age.seconds);
  auto v = core.status().overview();
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->no_block_minutes, age.minutes) << age.name;
  auto info = core.status().node_info();
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->no_block_minutes, age.minutes) << age.name;
}

TEST(StaleBound, TheLongestVoteWaitThenThirtyBlockTimesWithATenMinuteFloor) {
  for (const Network n : {Network::mainnet, Network::testnet, Network::regtest})
    EXPECT_EQ(app::stale_after(NetworkParams::of(n)), 5'400u) << network_name(n);
  NetworkParams p = NetworkParams::of(Network::mainnet);
  p.block_time = 5;
  EXPECT_EQ(app::stale_after(p), 3'750u);
  p.vote_wait_max = 0;
  EXPECT_EQ(app::stale_after(p), 600u);
  p.vote_wait_max = UINT64_MAX;
  EXPECT_EQ(app::stale_after(p), UINT64_MAX);
  p.vote_wait_max = 3'600;
  p.block_time = UINT64_MAX;
  EXPECT_EQ(app::stale_after(p), UINT64_MAX);
}

TEST(StalledChain, FullNodeWithASetPeerTellsTheMinutesAndKeepsSending) {
  PinEnv env;
  MinedCore m;
  ASSERT_TRUE(m.core->session().restore_wallet(kPassword, kWords));
  auto& peer = m.net.add_node();
  ASSERT_TRUE(m.node->keep_connected(peer.address));
  ASSERT_TRUE(common_testing::eventually([&] { return m.core->status().peer_count() > 0; }));
  m.mine_to_finder(1);
  m.sync_wallet();
  auto first = m.core->status().overview();
  ASSERT_TRUE(first) << first.error();
  const std::uint64_t tip_time = first->last_block_time;

  for (const Age& age : kAges) {
    expect_figures(*m.core, m.clock, tip_time, age);
    // Regtest blocks come on demand: the old tip is told, not held against
    // the connection, so sending is not paused by it.
    auto v = m.core->status().overview();
    ASSERT_TRUE(v);
    EXPECT_EQ(v->connection, app::NodeStatus::ok) << age.name;
  }
  EXPECT_TRUE(m.core->sends().ready_to_spend()) << "a stalled regtest chain still sends";

  // A new block: told no more.
  m.mine_to_finder(1);
  m.sync_wallet();
  auto after = m.core->status().overview();
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->no_block_minutes);
}

TEST(StalledChain, RegtestNodeAloneNeverTellsAnOldTip) {
  PinEnv env;
  MinedCore m;
  ASSERT_TRUE(m.core->session().restore_wallet(kPassword, kWords));
  m.mine_to_finder(1);
  m.sync_wallet();
  auto first = m.core->status().overview();
  ASSERT_TRUE(first) << first.error();
  expect_figures(*m.core, m.clock, first->last_block_time, {"a day alone", 86'400, std::nullopt});
}

TEST(StalledChain, LightModeTellsTheMinutesSinceItsTip) {
  PinEnv env;
  // Testnet, whose genesis counts as any tip: a fresh header store holds
  // genesis alone.
  LightCore f({}, app_core_testing::loopback_services(), Network::testnet);
  ASSERT_TRUE(f.core->session().restore_wallet(kPassword, kWords));
  const std::uint64_t tip_time = NetworkParams::of(Network::testnet).genesis_time;
  for (const Age& age : kAges) expect_figures(*f.core, f.clock, tip_time, age);
  // A clock behind the tip (a tip from the future) is not a stall.
  f.clock.set_unix_seconds(tip_time - 86'400);
  auto v = f.core->status().overview();
  ASSERT_TRUE(v) << v.error();
  EXPECT_FALSE(v->no_block_minutes);
}

TEST(StalledChain, RegtestGenesisAloneIsNoStall) {
  PinEnv env;
  LightCore f;
  ASSERT_TRUE(f.core->session().restore_wallet(kPassword, kWords));
  expect_figures(*f.core, f.clock, NetworkParams::of(Network::regtest).genesis_time,
                 {"nobody has mined yet", 86'400, std::nullopt});
}

}  // namespace
}  // namespace solvenby
