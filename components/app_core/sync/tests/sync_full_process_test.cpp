// The own-chain sync step in full-node mode as the program runs it: the
// AppCore over its node from start_full_node in a temporary data folder,
// with a regtest full node run as a separate process (solvenby_test_node)
// as its peer on loopback. The node takes the peer's blocks and the sync
// brings the wallet after it with one line per catch-up; test blocks the
// wallet mines reach the peer; the peer's coming and going is noted.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app_core/core/app_core.h"
#include "app_core/testing/core_fixture.h"
#include "app_core/testing/pin_env.h"
#include "common/testing/console_process.h"
#include "common/testing/eventually.h"
#include "node/startup/full_node.h"

namespace solvenby {
namespace {

using process_testing::NodeProcess;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

std::uint64_t height_of(Node& node) {
  return node.read_chain([](const ChainView& c) { return c.tip_height(); });
}

class FullSync : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer->ok());
    ASSERT_EQ(peer->result("generate 30").front(), '[');
    FullNodeConfig config;
    config.network = Network::regtest;
    config.data_folder = folder.data();
    config.port = 0;
    config.connect = peer->endpoint()->to_string();
    config.report = [](const std::string& line) { ADD_FAILURE() << line; };
    auto started = start_full_node(std::move(config));
    ASSERT_TRUE(started) << started.error();
    full = std::move(*started);
    ASSERT_TRUE(common_testing::eventually([&] { return height_of(*full.node) == 30; }, kLimit));
    // The peer's blocks carry today's times.
    clock.set_unix_seconds(system_wall_clock().unix_seconds());
    core = AppCore::open_full_node(full.node, folder.wallet(), app_core_testing::fast_kdf(),
                                   app_core_testing::loopback_services(),
                                   AppClocks{&clock, &clock});
    ASSERT_TRUE(core->session().restore_wallet(kPassword, kWords));
    mark = core->app_log().lines().size();
  }
  void TearDown() override {
    if (core) core->stop();
    if (full.node) full.node->stop();
    if (peer) (void)peer->stop();
  }

  std::vector<std::string> new_lines() {
    const auto lines = core->app_log().lines();
    std::vector<std::string> out;
    for (std::size_t i = mark; i < lines.size(); ++i) out.push_back(lines[i].text);
    mark = lines.size();
    return out;
  }

  static constexpr std::chrono::milliseconds kLimit{60'000};
  app_core_testing::PinEnv env;
  app_core_testing::DataFolder folder;
  std::unique_ptr<NodeProcess> peer =
      std::make_unique<NodeProcess>((folder.data() / "peer").string(), "");
  FullNode full;
  ManualClock clock;
  std::shared_ptr<AppCore> core;
  std::size_t mark = 0;
};

TEST_F(FullSync, TheWalletFollowsTheNodeAsItFollowsItsPeer) {
  const std::vector<PeerRow> peers = full.node->peer_list();
  ASSERT_EQ(peers.size(), 1u);
  const std::string peer_number = std::to_string(peers.front().number);

  auto first = core->chain_sync().sync();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(new_lines(),
            (std::vector<std::string>{"Synced to block 30: checked 30 block filters",
                                      "Peer #" + peer_number + " connected (We connected to them)"}));

  // The peer mines on: the node follows, and the wallet after it.
  ASSERT_EQ(peer->result("generate 3").front(), '[');
  ASSERT_TRUE(common_testing::eventually([&] { return height_of(*full.node) == 33; }, kLimit));
  ASSERT_TRUE(core->chain_sync().sync());
  EXPECT_EQ(new_lines(), std::vector<std::string>{"Synced to block 33: checked 3 block filters"});

  // Test blocks of the wallet's node reach the peer.
  auto mined = core->mining().dev_mine(2);
  ASSERT_TRUE(mined) << mined.error();
  EXPECT_EQ(*mined, 35u);
  EXPECT_TRUE(process_testing::reaches(*peer, "getblockcount", "35"));
  EXPECT_EQ(core->chain_sync().last_sync()->height, 35u);
  EXPECT_EQ(new_lines(), std::vector<std::string>{"Synced to block 35: checked 2 block filters"});

  ASSERT_TRUE(peer->stop());
  peer.reset();
  ASSERT_TRUE(common_testing::eventually([&] { return full.node->peer_list().empty(); }, kLimit));
  ASSERT_TRUE(core->chain_sync().sync());
  EXPECT_EQ(new_lines(), std::vector<std::string>{"Peer #" + peer_number + " disconnected"});
}

}  // namespace
}  // namespace solvenby
