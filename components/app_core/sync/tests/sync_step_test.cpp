// The own-chain sync step in full-node mode over regtest nodes on loopback
// (node_testing's SessionNet): what the activity log is told of a first
// sync, of a tick with nothing to do, of a wallet ahead of its node on
// another chain (the wait, and following the node after 600 seconds on the
// manual clock), of a node on another branch at the wallet's height, of a
// catch-up over several one-second passes, and of peers coming and going.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app_core/core/app_core.h"
#include "app_core/sync/sync_part.h"
#include "app_core/testing/mined_core.h"
#include "app_core/testing/pin_env.h"
#include "common/testing/eventually.h"
#include "node/api/api_over_node.h"

namespace solvenby {
namespace {

using namespace std::chrono_literals;
using app_core_testing::MinedCore;
using app_core_testing::PinEnv;
using common_testing::eventually;
using node_testing::SessionNet;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

std::vector<std::string> texts(const AppCore& core, std::size_t from = 0) {
  std::vector<std::string> out;
  const auto lines = const_cast<AppCore&>(core).app_log().lines();
  for (std::size_t i = from; i < lines.size(); ++i) out.push_back(lines[i].text);
  return out;
}

SyncedTip wallet_tip(AppCore& core) {
  auto tip = core.session().with_open([](Wallet& w) -> Result<SyncedTip, std::string> {
    auto t = w.meta().tip();
    if (!t) return fail(t.error().message());
    return *t;
  });
  EXPECT_TRUE(tip) << tip.error();
  return tip ? *tip : SyncedTip{};
}

class SyncStep : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(core.session().restore_wallet(kPassword, kWords));
    mark = core.app_log().lines().size();
  }

  // The lines since the last call (or the unlock).
  std::vector<std::string> new_lines() {
    std::vector<std::string> out = texts(core, mark);
    mark = core.app_log().lines().size();
    return out;
  }

  // Mines `n` blocks on another node of the net and syncs the wallet to
  // them directly (as if it had followed that node before).
  SessionNet::Member& wallet_on_other_chain(std::size_t n) {
    SessionNet::Member& other = m.net.add_node();
    for (std::size_t i = 0; i < n; ++i) m.net.mine(other);
    auto api = chain_api_over_node(other.node);
    auto r = core.session().with_open<app::SyncPart>(
        [&](Wallet& w, app::SyncPart& part) -> Result<void, std::string> {
          auto s = wallet::sync_blocks_a(w, *api, part.sync_state);
          if (!s) return fail(s.error().message());
          return {};
        });
    EXPECT_TRUE(r) << r.error();
    return other;
  }

  PinEnv env;
  MinedCore m;
  AppCore& core = *m.core;
  std::size_t mark = 0;
};

TEST_F(SyncStep, AFirstSyncIsOneLineAndATickAtTheTipWritesNone) {
  m.mine_to_finder(3);
  auto r = core.chain_sync().sync();
  ASSERT_TRUE(r) << r.error();
  const auto last = core.chain_sync().last_sync();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->height, 108u);
  EXPECT_EQ(last->blocks_checked, 108u);
  EXPECT_EQ(last->blocks_undone, 0u);
  EXPECT_EQ(last->time, m.clock.unix_seconds());
  EXPECT_EQ(new_lines(), std::vector<std::string>{"Synced to block 108: checked 108 block filters"});
  EXPECT_EQ(wallet_tip(core).hash, m.node->with_chain([](ChainState& c) { return c.tip(); }));

  ASSERT_TRUE(core.chain_sync().sync());
  EXPECT_TRUE(new_lines().empty());
  EXPECT_EQ(core.chain_sync().last_sync(), last);  // a tick with nothing to do keeps the record

  // Locking forgets the record, and a locked tick is refused unlogged.
  core.session().lock_wallet();
  EXPECT_EQ(core.chain_sync().last_sync(), std::nullopt);
  EXPECT_EQ(core.chain_sync().sync().error(), contract::Message(kWalletLockedSaid));
  EXPECT_TRUE(core.app_log().lines().empty());
}

// What the sync keeps of the wallet between its passes lives as long as
// the wallet is open: a pass that reaches the tip notes when, and a lock
// and unlock start the wallet without it.
TEST_F(SyncStep, TheSyncsMemoryOfTheWalletGoesWithTheLock) {
  auto caught_up_at = [&] {
    auto at = core.session().with_open<app::SyncPart>(
        [](Wallet&, app::SyncPart& part) { return part.sync_state.caught_up_at; });
    EXPECT_TRUE(at) << at.error();
    return at ? *at : std::nullopt;
  };
  EXPECT_EQ(caught_up_at(), std::nullopt);
  ASSERT_TRUE(core.chain_sync().sync());
  EXPECT_EQ(caught_up_at(), m.clock.unix_seconds());

  core.session().lock_wallet();
  const auto locked = core.session().with_open<app::SyncPart>([](Wallet&, app::SyncPart&) {});
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error(), contract::Message(kWalletLockedSaid));
  ASSERT_TRUE(core.session().unlock(kPassword));
  EXPECT_EQ(caught_up_at(), std::nullopt);
  m.clock.advance(10s);
  ASSERT_TRUE(core.chain_sync().sync());
  EXPECT_EQ(caught_up_at(), m.clock.unix_seconds());
}

TEST_F(SyncStep, AWalletAheadOnAnotherChainWaitsForTheNodeThenFollowsIt) {
  wallet_on_other_chain(3);
  const SyncedTip ahead = wallet_tip(core);
  ASSERT_EQ(ahead.height, 108u);

  ASSERT_TRUE(core.chain_sync().sync());
  EXPECT_EQ(new_lines(), std::vector<std::string>{std::string(app::kWaitingForNodeLine)});
  EXPECT_EQ(wallet_tip(core).hash, ahead.hash);  // no sync while waiting
  // Spending waits too: the wallet's tip is not the chain's.
  EXPECT_EQ(core.sends().ready_to_spend().error(), contract::Message(app::Sends::kCatchingUpSaid));
  EXPECT_TRUE(new_lines().empty());

  // The node grows but stays below: silent, and the 600 s start again.
  m.mine_to_finder(1);
  ASSERT_TRUE(core.chain_sync().sync());
  m.clock.advance(599s);
  ASSERT_TRUE(core.chain_sync().sync());
  EXPECT_TRUE(new_lines().empty());
  EXPECT_EQ(wallet_tip(core).hash, ahead.hash);

  m.clock.advance(1s);
  ASSERT_TRUE(core.chain_sync().sync());
  EXPECT_EQ(new_lines(), (std::vector<std::string>{std::string(app::kFollowingNodeLine),
                                                    "Chain reorganisation: undid 3 blocks",
                                                    "Synced to block 106: checked 2 block filters"}));
  const SyncedTip followed = wallet_tip(core);
  EXPECT_EQ(followed.height, 106u);
  EXPECT_EQ(followed.hash, m.node->with_chain([](ChainState& c) { return c.tip(); }));
  // Caught up: the next tick neither waits nor logs.
  ASSERT_TRUE(core.chain_sync().sync());
  EXPECT_TRUE(new_lines().empty());
}

TEST_F(SyncStep, ANodeOnAnotherBranchAtTheWalletsHeightIsFollowedAtOnce) {
  wallet_on_other_chain(1);
  m.mine_to_finder(1);
  const Hash256 node_tip = m.node->with_chain([](ChainState& c) { return c.tip(); });
  ASSERT_NE(wallet_tip(core).hash, node_tip);

  ASSERT_TRUE(core.chain_sync().sync());
  // The common block's filter is checked again beside the new one.
  EXPECT_EQ(new_lines(), (std::vector<std::string>{"Chain reorganisation: undid 1 block",
                                                    "Synced to block 106: checked 2 block filters"}));
  EXPECT_EQ(wallet_tip(core).hash, node_tip);
  EXPECT_EQ(core.chain_sync().last_sync()->blocks_undone, 1u);
}

TEST_F(SyncStep, PeersAreNotedWhenTheyComeAndGo) {
  ASSERT_TRUE(core.chain_sync().sync());
  new_lines();
  SessionNet::Member& dialler = m.net.add_node();
  SessionNet::Member& dialled = m.net.add_node();
  ASSERT_TRUE(SessionNet::link(dialler, m.member));
  ASSERT_TRUE(SessionNet::link(m.member, dialled));
  const auto peers = m.node->peer_list();
  ASSERT_EQ(peers.size(), 2u);
  const auto number_of = [&](bool inbound) {
    return std::find_if(peers.begin(), peers.end(),
                        [&](const PeerRow& p) { return p.inbound == inbound; })
        ->number;
  };
  const std::uint64_t in = number_of(true), out = number_of(false);

  ASSERT_TRUE(core.chain_sync().sync());
  std::vector<std::string> first = new_lines();
  std::sort(first.begin(), first.end());
  std::vector<std::string> want{app::peer_connected_line(in, false, true),
                                app::peer_connected_line(out, false, false)};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(first, want);
  EXPECT_EQ(want[0].substr(0, 6), "Peer #");

  ASSERT_TRUE(core.chain_sync().sync());
  EXPECT_TRUE(new_lines().empty());

  dialled.node->stop();
  ASSERT_TRUE(eventually([&] { return m.node->peer_list().size() == 1; }));
  ASSERT_TRUE(core.chain_sync().sync());
  EXPECT_EQ(new_lines(), std::vector<std::string>{"Peer #" + std::to_string(out) + " disconnected"});
}

// A monotonic clock that moves on by `step` at every read, so that every
// one-second pass ends after a few blocks and every pause ends at once.
class TickingClock final : public Clock {
 public:
  explicit TickingClock(std::chrono::nanoseconds step) : step_(step.count()) {}
  TimePoint now() const override {
    return TimePoint(std::chrono::nanoseconds(at_.fetch_add(step_) + step_));
  }
  std::uint64_t reads() const { return static_cast<std::uint64_t>(at_.load() / step_); }

 private:
  const std::int64_t step_;
  mutable std::atomic<std::int64_t> at_{1'000'000'000};
};

TEST_F(SyncStep, ACatchUpOverSeveralPassesIsOneLineWithTheirSum) {
  m.mine_to_finder(20);
  TickingClock ticking(250ms);
  app_core_testing::DataFolder folder;
  auto slow = AppCore::open_full_node(m.node, folder.wallet(), app_core_testing::fast_kdf(),
                                      app_core_testing::loopback_services(),
                                      AppClocks{&ticking, &m.clock});
  ASSERT_TRUE(slow->session().restore_wallet(kPassword, kWords));
  const std::size_t before = slow->app_log().lines().size();
  const std::uint64_t reads_before = ticking.reads();

  ASSERT_TRUE(slow->chain_sync().sync());
  EXPECT_EQ(texts(*slow, before),
            std::vector<std::string>{"Synced to block 125: checked 125 block filters"});
  EXPECT_EQ(slow->chain_sync().last_sync()->blocks_checked, 125u);
  // Each pass read the clock at least for its deadline, its end and its
  // pause: far more reads than one pass makes.
  EXPECT_GT(ticking.reads() - reads_before, 40u);
}

}  // namespace
}  // namespace solvenby
