// Spend readiness and development mining over real nodes on loopback:
// test blocks mined by the AppCore's own regtest node paying the wallet,
// each refusal in its place (the network first, then the lock, then the
// mode), and the readiness check's refusals in their order on the test
// network (offline, then stale from 1,801 seconds, then catching up) and
// their skips on the regression-test network; on the test network a
// wallet new to this computer with one agreeing peer is "confirming", and
// its finality pass neither signs nor registers.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>

#include "app_core/core/app_core.h"
#include "app_core/testing/light_core.h"
#include "app_core/testing/mined_core.h"
#include "app_core/testing/pin_env.h"
#include "chain/testing/temp_dir.h"
#include "common/random.h"
#include "common/testing/eventually.h"
#include "contract/catalog.h"
#include "node/session/session.h"

namespace solvenby {
namespace {

using namespace std::chrono_literals;
using app_core_testing::MinedCore;
using app_core_testing::PinEnv;
using common_testing::eventually;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

std::uint64_t height_of(Node& node) {
  return node.read_chain([](const ChainView& c) { return c.tip_height(); });
}

// Whether the coinbase of the active block at `height` pays `lock`.
bool coinbase_pays(Node& node, std::uint64_t height, const Hash256& lock) {
  return node.read_chain([&](const ChainView& c) {
    auto block = c.read_block(c.active_id_at(height));
    EXPECT_TRUE(block && *block);
    for (const TxOutput& out : (*block)->transactions.front().outputs)
      if (out.lock == lock) return true;
    return false;
  });
}

Hash256 receive_lock(AppCore& core) {
  auto a = core.session().with_open([](Wallet& w) -> Result<std::string, std::string> {
    auto t = w.addresses().receive_address();
    if (!t) return fail(t.error().message());
    return *t;
  });
  EXPECT_TRUE(a);
  auto lock = address::decode(core.params().address_prefix, a ? *a : "");
  EXPECT_TRUE(lock);
  return lock ? *lock : Hash256{};
}

class DevMining : public ::testing::Test {
 protected:
  PinEnv env;
  MinedCore m;
  AppCore& core = *m.core;
};

TEST_F(DevMining, BlocksPayTheWalletAndTheWalletFollowsThem) {
  EXPECT_EQ(core.mining().dev_mine(3).error().english(), contract::english_of("refusals.walletLocked"));
  EXPECT_EQ(height_of(*m.node), 105u);
  ASSERT_TRUE(core.session().restore_wallet(kPassword, kWords));

  // No blocks: the wallet is synced and the tip told.
  auto none = core.mining().dev_mine(0);
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(*none, 105u);
  ASSERT_TRUE(core.chain_sync().last_sync());
  EXPECT_EQ(core.chain_sync().last_sync()->height, 105u);

  const Hash256 payout = receive_lock(core);
  auto three = core.mining().dev_mine(3);
  ASSERT_TRUE(three) << three.error();
  EXPECT_EQ(*three, 108u);
  for (std::uint64_t h = 106; h <= 108; ++h) EXPECT_TRUE(coinbase_pays(*m.node, h, payout)) << h;
  EXPECT_EQ(core.chain_sync().last_sync()->height, 108u);
  // On the regression-test network neither peers nor the tip's age stop a
  // wallet at the tip from spending.
  m.clock.advance(std::chrono::hours(24));
  EXPECT_TRUE(core.sends().ready_to_spend());

  // At most 200 blocks a call.
  auto many = core.mining().dev_mine(500);
  ASSERT_TRUE(many) << many.error();
  EXPECT_EQ(*many, 308u);
  EXPECT_EQ(core.chain_sync().last_sync()->height, 308u);
  EXPECT_EQ(core.staking().votes_cast(), 0u);  // a stake-free chain has no votes due

  core.session().lock_wallet();
  EXPECT_EQ(core.sends().ready_to_spend().error().english(), contract::english_of("refusals.walletLocked"));
}

TEST(DevMiningElsewhere, LightModeNeedsTheFullNodeAndOtherNetworksRefuseFirst) {
  PinEnv env;
  {
    app_core_testing::LightCore light;
    EXPECT_EQ(light.core->mining().dev_mine(1).error().english(), contract::english_of("refusals.walletLocked"));
    ASSERT_TRUE(light.core->session().restore_wallet(kPassword, kWords));
    EXPECT_EQ(light.core->mining().dev_mine(1).error().english(), contract::english_of("refusals.needsFullNode"));
    EXPECT_EQ(light.core->staking().cast_block_votes().error().english(), contract::english_of("refusals.needsFullNode"));
    EXPECT_EQ(light.core->staking().finality_status().error().english(), contract::english_of("refusals.needsFullNode"));
    EXPECT_EQ(light.core->staking().sign_finality_votes().error().english(), contract::english_of("refusals.needsFullNode"));
  }
  for (const Network net : {Network::mainnet, Network::testnet}) {
    ManualClock clock;
    app_core_testing::DataFolder folder;
    AppCoreParts parts;
    parts.params = &NetworkParams::of(net);
    parts.wallet_folder = folder.wallet();
    parts.kdf = app_core_testing::fast_kdf();
    parts.machine_monitor = std::make_shared<guards::HardwareProbe>();
    parts.clocks = AppClocks{&clock, &clock};
    auto core = AppCore::create(std::move(parts));
    // Before anything else: the wallet is locked here.
    EXPECT_EQ(core->mining().dev_mine(1).error().english(), contract::english_of("refusals.regtestOnly"));
  }
}

// A node of the test network on loopback, on a fresh chain (genesis only),
// running the peer session on `clock`.
struct TestnetNode {
  explicit TestnetNode(ManualClock& clock) {
    auto chain = ChainState::create(dir.path() / "chain", NetworkParams::of(Network::testnet));
    EXPECT_TRUE(chain) << chain.error().message();
    std::array<std::uint8_t, 32> secret{};
    EXPECT_TRUE(os_random(secret));
    NodeOptions options;
    options.wall = &clock;
    options.session = run_peer_session;
    auto n = Node::create(std::move(*chain), StaticKeypair::from_secret(secret), std::move(options));
    EXPECT_TRUE(n);
    node = std::move(*n);
    auto at = node->listen_ipv4(SocketAddress::v4(IpAddress::v4(127, 0, 0, 1), 0));
    EXPECT_TRUE(at);
    address = *at;
  }
  ~TestnetNode() { node->stop(); }

  chain_testing::TempDir dir;
  std::shared_ptr<Node> node;
  SocketAddress address;
};

TEST(SpendReadiness, OnTheTestNetworkOfflineComesBeforeStaleAndStaleBeforeCatchingUp) {
  PinEnv env;
  const std::uint64_t genesis_time = NetworkParams::of(Network::testnet).genesis_time;
  ManualClock clock(genesis_time + 1'800);
  TestnetNode own(clock), peer(clock);
  app_core_testing::DataFolder folder;
  auto core = AppCore::open_full_node(own.node, folder.wallet(), app_core_testing::fast_kdf(),
                                      app_core_testing::loopback_services(),
                                      AppClocks{&clock, &clock});
  EXPECT_EQ(core->sends().ready_to_spend().error().english(), contract::english_of("refusals.walletLocked"));
  ASSERT_TRUE(core->session().restore_wallet(kPassword, kWords));

  // No peer: offline, though the tip is fresh enough.
  EXPECT_EQ(core->sends().ready_to_spend().error(), contract::Message(app::Sends::kOfflineSaid));

  ASSERT_TRUE(own.node->connect(peer.address));
  ASSERT_TRUE(eventually([&] { return core->status().peer_count() == 1; }));
  // A wallet new to this computer waits for confirmations: the status
  // counts the agreeing network groups and designated nodes, and the
  // connected designated nodes (the test network has two; none here).
  // The peer on loopback is one network group, in step once it has told
  // its tip.
  std::optional<app::FinalityStatus> status;
  ASSERT_TRUE(eventually([&] {
    auto s = core->staking().finality_status();
    if (!s) return false;
    status = *s;
    return s->groups == 1;
  }));
  EXPECT_EQ(status->kind, app::FinalityStatus::Kind::confirming);
  EXPECT_EQ(status->seeds, 0u);
  EXPECT_EQ(status->seeds_connected, std::optional<std::uint64_t>(0));
  // So the finality pass signs nothing and registers nothing.
  ASSERT_TRUE(core->staking().sign_finality_votes());
  const auto running = core->staking().long_check_running();
  ASSERT_TRUE(running) << running.error();
  EXPECT_FALSE(*running);
  auto watch = core->session().with_open([](Wallet& w) {
    auto s = w.meta().ffg_signer_state();
    return s && !s->watch_from.has_value();
  });
  ASSERT_TRUE(watch) << watch.error();
  EXPECT_TRUE(*watch);
  // The tip 1,801 seconds old: the next block may still be waiting for
  // stake votes, which is no stall; ready up to the longest vote wait and
  // 30 block times after it (5,400 s), stale a second later.
  clock.advance(1s);
  EXPECT_TRUE(core->sends().ready_to_spend());
  clock.set_unix_seconds(genesis_time + 5'400);
  EXPECT_TRUE(core->sends().ready_to_spend());
  clock.advance(1s);
  const auto stale = core->sends().ready_to_spend();
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error(), contract::Message(app::Sends::kStaleSaid));
  // A tip later than the local clock counts as 0 seconds old.
  clock.set_unix_seconds(genesis_time - 100);
  EXPECT_TRUE(core->sends().ready_to_spend());
  // The finality pass needs a peer and a fresh tip off the regression-test
  // network, and does nothing (successfully) without them.
  EXPECT_TRUE(core->staking().sign_finality_votes());
  peer.node->stop();
  ASSERT_TRUE(eventually([&] { return core->status().peer_count() == 0; }));
  EXPECT_EQ(core->sends().ready_to_spend().error(), contract::Message(app::Sends::kOfflineSaid));
  EXPECT_TRUE(core->staking().sign_finality_votes());
}

}  // namespace
}  // namespace solvenby
