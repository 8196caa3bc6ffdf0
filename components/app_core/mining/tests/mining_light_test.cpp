// Light mode's mining and status entries: node work is refused with the
// full-node sentence (before the wallet is looked at), and so is a graphics
// start without a pool; the status there never walks a chain; the console
// needs the full node, nothing is accepted, and the status says "light".
#include <gtest/gtest.h>

#include "app_core/core/app_core.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/light_core.h"
#include "contract/catalog.h"

namespace solvenby {
namespace {

using app_core_testing::LightCore;

TEST(LightMining, NodeWorkNeedsTheFullNode) {
  app_core_testing::PinEnv env;
  LightCore l;
  AppCore& core = *l.core;
  // Locked: the mode is looked at first.
  EXPECT_EQ(core.mining().start_mining(1, false, std::nullopt).error().english(), contract::english_of("refusals.needsFullNode"));
  EXPECT_EQ(core.mining().miner_start(std::nullopt, true).error().english(), contract::english_of("refusals.needsFullNode"));
  EXPECT_EQ(core.mining().start_gpu_mining(0, "low", std::nullopt).error().english(), contract::english_of("refusals.needsFullNode"));
  // The intensity word before the mode.
  EXPECT_EQ(core.mining().start_gpu_mining(0, "Low", std::nullopt).error().english(),
            "Low is not a graphics card intensity.");
  ASSERT_TRUE(core.session().restore_wallet(
      "correct horse battery",
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
      "about"));
  EXPECT_EQ(core.mining().start_mining(1, false, std::nullopt).error().english(), contract::english_of("refusals.needsFullNode"));
  // A pool would not need the node; its text is read by the pool endpoints.
  EXPECT_EQ(core.mining().miner_start_with_pools(1, false, "not a pool", std::nullopt).error().english(),
            contract::english_of("refusals.poolBadAddress"));

  const app::MinerStatus s = core.mining().miner_status();
  EXPECT_FALSE(s.running);
  EXPECT_EQ(s.lane_room, std::nullopt);
  EXPECT_TRUE(core.settings().logs().value().empty() || core.settings().logs().value().back().text != "Mining stopped");
  core.mining().miner_stop();
}

TEST(LightStatusEntries, ConsoleReachabilityAndStatus) {
  app_core_testing::PinEnv env;
  LightCore l;
  AppCore& core = *l.core;
  EXPECT_EQ(core.status().rpc_console("getblockcount").error(), contract::Message(kWalletLockedSaid));
  ASSERT_TRUE(core.session().restore_wallet(
      "correct horse battery",
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
      "about"));
  const std::size_t lines = core.app_log().lines().size();
  EXPECT_EQ(core.status().rpc_console("getblockcount").error(), contract::Message(kNeedsFullNodeSaid));
  EXPECT_EQ(core.app_log().lines().size(), lines);  // nothing ran, nothing logged

  const app::Reachability r = core.status().reachability();
  EXPECT_FALSE(r.accepting);
  EXPECT_EQ(r.reachable, std::nullopt);
  core.status().recheck_reachability();
  auto s = core.status().app_status();
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->mode, "light");
  EXPECT_TRUE(s->unlocked);
  EXPECT_TRUE(s->backup_confirmed);  // restored words count as backed up
}

}  // namespace
}  // namespace solvenby
