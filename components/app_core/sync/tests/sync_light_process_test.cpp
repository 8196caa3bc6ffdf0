// The own-chain sync step in light mode, through the light client's chain
// interface, against a regtest full node run as a separate process
// (solvenby_test_node) on loopback: the first sync with its connection and
// catch-up lines, a failure logged once while it repeats and again after a
// success came between, and try-again handing the light client the saved
// node where the node now listens.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app_core/core/app_core.h"
#include "app_core/settings/connection_settings.h"
#include "app_core/testing/light_core.h"
#include "app_core/testing/pin_env.h"
#include "chain/testing/temp_dir.h"
#include "common/testing/console_process.h"
#include "common/testing/eventually.h"

namespace solvenby {
namespace {

using namespace std::chrono_literals;
using process_testing::NodeProcess;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

std::string quoted(const Hash256& id) {
  return "\"" + id.hex() + "\"";
}

class LightSync : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(node->ok());
    ASSERT_EQ(node->result("generate 20").front(), '[');
    // The node's blocks carry today's times: the manual clock starts there.
    f.clock.set_unix_seconds(system_wall_clock().unix_seconds());
    ASSERT_TRUE(f.core->session().restore_wallet(kPassword, kWords));
    mark = f.core->app_log().lines().size();
  }
  void TearDown() override {
    if (node) (void)node->stop();
  }

  std::vector<std::string> new_lines() {
    const auto lines = f.core->app_log().lines();
    std::vector<std::string> out;
    for (std::size_t i = mark; i < lines.size(); ++i) out.push_back(lines[i].text);
    mark = lines.size();
    return out;
  }
  Hash256 wallet_tip() {
    auto tip = f.core->session().with_open([](Wallet& w) -> Result<Hash256, std::string> {
      auto t = w.meta().tip();
      if (!t) return fail(t.error().message());
      return t->hash;
    });
    EXPECT_TRUE(tip) << tip.error();
    return tip ? *tip : Hash256{};
  }
  // A sync tick a little later on the manual clock, so that the light
  // client asks its nodes again.
  MessageOr<void> later_sync() {
    f.clock.advance(5s);
    return f.core->chain_sync().sync();
  }

  app_core_testing::PinEnv env;
  chain_testing::TempDir dir;
  std::unique_ptr<NodeProcess> node =
      std::make_unique<NodeProcess>((dir.path() / "node").string(), "");
  app_core_testing::LightCore f{std::vector<NodeEndpoint>{*node->endpoint()}};
  std::size_t mark = 0;
};

TEST_F(LightSync, SyncsFromTheNodeAndLogsARepeatedFailureOnceUntilASuccess) {
  auto first = f.core->chain_sync().sync();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(quoted(wallet_tip()), node->result("getbestblockhash"));
  EXPECT_EQ(new_lines(), (std::vector<std::string>{"Synced to block 20: checked 20 block filters",
                                                    "Connected to 1 node"}));
  ASSERT_TRUE(later_sync());
  EXPECT_TRUE(new_lines().empty());

  // The node goes away: the same failure on every tick, logged once.
  ASSERT_TRUE(node->stop());
  node.reset();
  auto failed = later_sync();
  ASSERT_FALSE(failed);
  EXPECT_FALSE(later_sync());
  EXPECT_EQ(new_lines(), std::vector<std::string>{std::string(app::kSyncFailedLine)});

  // It comes back on another port with two more blocks; try-again hands
  // the light client the saved node.
  node = std::make_unique<NodeProcess>((dir.path() / "node").string(), "");
  ASSERT_TRUE(node->ok());
  ASSERT_EQ(node->result("generate 2").front(), '[');
  app::ConnectionSettings settings;
  settings.mode = app::ConnectionMode::Light;
  settings.nodes = {node->endpoint()->to_string()};
  ASSERT_TRUE(app::ConnectionSettings::save(settings, f.core->data_folder()));
  ASSERT_TRUE(f.core->try_again());
  ASSERT_TRUE(common_testing::eventually([&] {
    auto r = later_sync();
    return r && quoted(wallet_tip()) == node->result("getbestblockhash");
  }));
  const std::vector<std::string> back = new_lines();
  EXPECT_NE(std::find(back.begin(), back.end(), "Synced to block 22: checked 2 block filters"),
            back.end());

  // After that success the same failure is logged again.
  ASSERT_TRUE(node->stop());
  node.reset();
  EXPECT_FALSE(later_sync());
  EXPECT_FALSE(later_sync());
  EXPECT_EQ(new_lines(), std::vector<std::string>{std::string(app::kSyncFailedLine)});
  f.core->stop();
}

TEST_F(LightSync, SpendReadinessAfterTheSyncAndTheOfflineRefusal) {
  auto ready = f.core->sends().ready_to_spend();
  ASSERT_TRUE(ready) << ready.error();
  ASSERT_TRUE(node->stop());
  node.reset();
  ASSERT_TRUE(common_testing::eventually([&] { return f.core->status().peer_count() == 0; }));
  // Light mode without a connection is offline, even on the
  // regression-test network (the light client still answers its tip from
  // what it has).
  auto offline = f.core->sends().ready_to_spend();
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error(), contract::Message(app::Sends::kOfflineSaid));
}

}  // namespace
}  // namespace solvenby
