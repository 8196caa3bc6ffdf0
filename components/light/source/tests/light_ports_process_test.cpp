// The app core's doors over a light client following a real regtest full
// node run as a separate process (solvenby_test_node) on loopback: the
// status ports agree with what the node's console says, the tip signal
// wakes a waiter when the active chain follows a new block and otherwise
// lets it go at its deadline, the console and the missing doors answer as
// light mode does, and stop is idempotent.
#include "light/source/light_ports.h"

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/console_process.h"
#include "light/testing/store_fixture.h"

namespace solvenby {
namespace {

using namespace std::chrono_literals;
using process_testing::NodeProcess;

std::string quoted(const Hash256& id) {
  return "\"" + id.hex() + "\"";
}

// Header and period syncs until the active chain's tip is `want`; the last
// error goes to `last_error`.
bool follows(LightClient& client, const std::string& want, std::string& last_error,
             int rounds = 20) {
  for (int i = 0; i < rounds; ++i) {
    auto synced = client.sync_headers();
    if (synced) synced = client.sync_periods();
    last_error = synced ? "" : synced.error().message();
    auto tip = client.active_tip();
    if (tip && quoted(tip->second) == want) return true;
  }
  return false;
}

// The text of `key`'s value in a one-line JSON object, quotes included.
std::string field(const std::string& object, const std::string& key) {
  const std::string at = "\"" + key + "\":";
  const auto from = object.find(at);
  if (from == std::string::npos) return "";
  const auto start = from + at.size();
  const auto end = object.find_first_of(",}", start);
  return object.substr(start, end - start);
}

class LightPortsProcessTest : public ::testing::Test {
 protected:
  static constexpr std::uint64_t kBlocks = 20;

  void SetUp() override {
    node_ = std::make_unique<NodeProcess>((dir_.path() / "node").string(), "");
    ASSERT_TRUE(node_->ok());
    const auto at = node_->endpoint();
    ASSERT_TRUE(at);
    ASSERT_EQ(node_->result("generate " + std::to_string(kBlocks)).front(), '[');
    auto store = HeaderStore::open(dir_.path() / "headers.db", NetworkParams::of(Network::regtest));
    ASSERT_TRUE(store) << store.error().message();
    client_ = std::make_unique<LightClient>(std::move(*store), std::vector<NodeEndpoint>{*at});
    ports_ = std::make_unique<LightPorts>(*client_);
    std::string err;
    ASSERT_TRUE(follows(*client_, node_->result("getbestblockhash"), err)) << err;
  }
  void TearDown() override {
    if (node_) {
      EXPECT_TRUE(node_->stop());
    }
  }

  light_testing::TempFolder dir_;
  std::unique_ptr<NodeProcess> node_;
  std::unique_ptr<LightClient> client_;
  std::unique_ptr<LightPorts> ports_;
};

TEST_F(LightPortsProcessTest, StatusAgreesWithTheNode) {
  ports::ChainStatusPort& status = *ports_->ports().status;
  auto tip = status.tip();
  ASSERT_TRUE(tip) << tip.error();
  EXPECT_EQ(quoted(tip->id), node_->result("getbestblockhash"));
  EXPECT_EQ(std::to_string(tip->height), node_->result("getblockcount"));
  const std::string info = node_->result("getblockchaininfo");
  EXPECT_EQ("\"" + tip->chain_work.hex() + "\"", field(info, "chain_work")) << info;
  const std::string block = node_->result("getblock " + quoted(tip->id));
  EXPECT_EQ(std::to_string(tip->time), field(block, "time")) << block;

  auto final = status.final_height();
  ASSERT_TRUE(final) << final.error();
  EXPECT_EQ(*final, std::optional<std::uint64_t>(client_->final_height().value()));

  EXPECT_EQ(status.peer_count(), 1u);
  const std::vector<ports::PeerStatus> peers = status.peers();
  ASSERT_EQ(peers.size(), 1u);
  EXPECT_EQ(peers[0].address, node_->endpoint()->to_string());
  EXPECT_EQ(status.warnings(), ports::ChainWarnings{});

  auto synced = status.sync_state();
  ASSERT_TRUE(synced) << synced.error();
  EXPECT_EQ(*synced, (ports::SyncState{kBlocks, kBlocks, 0}));
  // Headers of new blocks come in before the active chain follows them.
  ASSERT_EQ(node_->result("generate 3").front(), '[');
  ASSERT_TRUE(client_->sync_headers());
  auto behind = status.sync_state();
  ASSERT_TRUE(behind) << behind.error();
  EXPECT_EQ(*behind, (ports::SyncState{kBlocks, kBlocks + 3, 3}));
}

TEST_F(LightPortsProcessTest, TheTipSignalWakesAWaiterWhenTheActiveChainFollowsABlock) {
  ports::TipSignalPort& signal = *ports_->ports().tip_signal;
  const std::uint64_t seen = signal.generation();
  auto waiter = std::async(std::launch::async, [&] {
    return signal.wait_for_change(seen, steady_clock().now() + 60s, steady_clock());
  });
  ASSERT_EQ(node_->result("generate 1").front(), '[');
  std::string err;
  ASSERT_TRUE(follows(*client_, node_->result("getbestblockhash"), err)) << err;
  const std::optional<std::uint64_t> woke = waiter.get();
  ASSERT_TRUE(woke.has_value());
  EXPECT_GT(*woke, seen);
  EXPECT_EQ(ports_->tip()->height, kBlocks + 1);
}

TEST_F(LightPortsProcessTest, WithNoNewBlockTheWaitEndsAtItsDeadline) {
  ports::TipSignalPort& signal = *ports_->ports().tip_signal;
  const std::uint64_t seen = signal.generation();
  ManualClock clock;
  const auto deadline = clock.now() + 30s;
  auto waiter =
      std::async(std::launch::async, [&] { return signal.wait_for_change(seen, deadline, clock); });
  // Syncs that find nothing new leave the active chain, and the signal, alone.
  std::string err;
  ASSERT_TRUE(follows(*client_, node_->result("getbestblockhash"), err)) << err;
  EXPECT_EQ(waiter.wait_for(0s), std::future_status::timeout);
  clock.advance(30s);
  ASSERT_EQ(waiter.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(waiter.get(), std::nullopt);
  EXPECT_EQ(signal.generation(), seen);
}

TEST_F(LightPortsProcessTest, LightModeHasNoConsoleNoBlockWorkAndNoVotes) {
  const ports::ChainPorts doors = ports_->ports();
  // Lines the node's console would answer or refuse: all refused alike.
  for (std::string_view line : {"getblockcount", "getblockhash 2", "nosuchmethod", ""}) {
    const auto reply = doors.console->run_line(line);
    ASSERT_FALSE(reply) << line;
    EXPECT_EQ(reply.error(), ports::kNotInLightMode) << line;
  }
  const std::string params[] = {"2"};
  for (std::string_view method : {"getblockhash", "nosuchmethod"}) {
    const auto reply = doors.console->call(method, params);
    ASSERT_FALSE(reply) << method;
    EXPECT_EQ(reply.error(), (ports::ConsoleError{std::string(ports::kNotInLightMode),
                                                  ports::ConsoleError::kFailed}));
  }
  EXPECT_EQ(doors.mining->work_source(), nullptr);
  EXPECT_EQ(doors.votes, nullptr);
}

TEST_F(LightPortsProcessTest, StopClosesEveryConnectionAndIsIdempotent) {
  ports::ChainControlPort& control = *ports_->ports().control;
  ASSERT_TRUE(control.start());
  EXPECT_EQ(ports_->peer_count(), 1u);
  EXPECT_FALSE(control.stopped());
  control.stop();
  EXPECT_TRUE(control.stopped());
  EXPECT_EQ(ports_->peer_count(), 0u);
  EXPECT_TRUE(client_->open_peers().empty());
  control.stop();
  EXPECT_TRUE(control.stopped());
  const auto again = control.start();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), ports::ChainControlPort::kStopped);
  // The store still answers after the stop.
  EXPECT_TRUE(ports_->tip());
}

}  // namespace
}  // namespace solvenby
