// The helper-node runtime on a staked regtest chain: it signs the due votes
// of the stake handed to its key, counts the ones later blocks carried
// within its walk of 16 blocks, keeps still without a fresh tip or (off
// regtest) an outbound full-node peer, and its thread starts and stops
// cleanly with the slot.
#include "node/votes/helper_node.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>

#include "common/testing/eventually.h"
#include "node/testing/vote_chain.h"

namespace solvenby {
namespace {

using votes_test::regtest;
using votes_test::TestKey;

class FakeHost final : public HelperHost {
 public:
  bool node_stopping() const override { return stopping; }
  Peers peers() override {
    if (on_peers) on_peers();
    return {any, outbound_full};
  }
  std::function<void()> on_peers;  // runs on the helper's thread, set before it starts
  std::atomic<bool> stopping{false};
  std::atomic<bool> any{false};
  std::atomic<bool> outbound_full{false};
};

class HelperNodeTest : public votes_test::VoteChain {
 protected:
  std::unique_ptr<HelperKey> key(std::shared_ptr<std::atomic<bool>> wiped = nullptr) {
    if (!wiped) wiped = std::make_shared<std::atomic<bool>>(false);
    return std::make_unique<TestKey>(chain->signer(), chain->stakers()[0].n, wiped);
  }
  HelperDeps deps(const NetworkParams& p, BlockVotes& v, const WallClock& wall) {
    return HelperDeps{p, runner, v, host, wall};
  }
  // The other stakers' wallets vote too: a block needs enough votes.
  void others_vote() {
    auto duties = votes->vote_duties();
    ASSERT_TRUE(duties);
    for (const StakeEntry& s : duties->due) {
      auto r = votes->handle_vote(signed_vote(s, duties->tip), std::nullopt);
      ASSERT_TRUE(r && *r);
    }
  }
  FakeHost host;
};

TEST_F(HelperNodeTest, SignsItsStakesDueVotesAndCountsThoseCarried) {
  grow(150);
  auto helper = HelperNode::create(deps(regtest(), *votes, clock), key());
  EXPECT_EQ(helper->status().connected_bp(), 0u);
  EXPECT_EQ(helper->status().carried_bp(), 0u);

  helper->run_round();
  ServiceNodeStatus s = helper->status();
  EXPECT_EQ(s.rounds, 1u);
  EXPECT_EQ(s.rounds_with_peers, 0u);
  EXPECT_EQ(s.votes_signed, 1u);
  EXPECT_EQ(s.node_key, chain->signer().key(chain->stakers()[0].n));
  const auto sent = relay.of_kind<Message::Vote>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].message.get<Message::Vote>()->vote.stake, chain->stakers()[0].outpoint);

  // Its vote is held: nothing more to sign on this tip.
  helper->run_round();
  EXPECT_EQ(helper->status().votes_signed, 1u);

  // Case one: carried by the next block and found 16 blocks later.
  others_vote();
  auto carried = next_with_pending();
  ASSERT_TRUE(carried) << carried.error().debug();
  grow(cs->tip_height() + 15);
  helper->run_round();
  s = helper->status();
  EXPECT_EQ(s.votes_carried, 1u);
  EXPECT_EQ(s.votes_signed, 2u);  // and a vote on the new tip
  EXPECT_EQ(s.carried_bp(), 5'000u);

  // Case two: 20 blocks on, the carrying block lies past the walk.
  others_vote();
  carried = next_with_pending();
  ASSERT_TRUE(carried) << carried.error().debug();
  grow(cs->tip_height() + 19);
  helper->run_round();
  s = helper->status();
  EXPECT_EQ(s.votes_carried, 1u);
  EXPECT_EQ(s.votes_signed, 3u);
  EXPECT_EQ(s.rounds, 4u);
}

TEST_F(HelperNodeTest, SignsOnlyWithAFreshTipAndOffRegtestAnOutboundFullPeer) {
  grow(150);
  NetworkParams testnet_like = regtest();  // regtest's magic, testnet's rules
  testnet_like.network = Network::testnet;
  const std::uint64_t tip_time = cs->block_index().at(cs->tip()).header.time;
  struct Case {
    const char* name;
    const NetworkParams& params;
    std::uint64_t age;
    bool any;
    bool outbound_full;
    std::uint64_t signed_votes;
  };
  const Case cases[] = {
      {"regtest without peers", regtest(), 0, false, false, 1},
      {"tip 1,800 s old", regtest(), 1800, false, false, 1},
      {"tip 1,801 s old", regtest(), 1801, false, false, 0},
      {"testnet without peers", testnet_like, 0, false, false, 0},
      {"testnet with inbound or light peers only", testnet_like, 0, true, false, 0},
      {"testnet with an outbound full-node peer", testnet_like, 0, true, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock wall(tip_time + c.age);
    BlockVotes fresh_votes(runner, relay, wall);
    host.any = c.any;
    host.outbound_full = c.outbound_full;
    auto helper = HelperNode::create(deps(c.params, fresh_votes, wall), key());
    helper->run_round();
    const ServiceNodeStatus s = helper->status();
    EXPECT_EQ(s.rounds, 1u);
    EXPECT_EQ(s.rounds_with_peers, c.any ? 1u : 0u);
    EXPECT_EQ(s.votes_signed, c.signed_votes);
    EXPECT_EQ(s.started_at, tip_time + c.age);
  }
}

bool thread_named(const std::string& name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) return true;
  }
  return false;
}

// A joined thread's task can stay listed for a moment: the join returns when
// the kernel clears the thread's id, a little before it takes the task away.
bool thread_gone(const std::string& name) {
  return common_testing::eventually([&] { return !thread_named(name); });
}

TEST_F(HelperNodeTest, ThreadStartsAndStopsWithTheSlot) {
  grow(150);
  HelperNodeSlot slot;
  EXPECT_FALSE(slot.status());
  auto wiped1 = std::make_shared<std::atomic<bool>>(false);
  auto wiped2 = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<HelperNode> running = slot.start(deps(regtest(), *votes, clock), key(wiped1));
  ASSERT_TRUE(running->has_thread());
  ASSERT_TRUE(running->wait_for_rounds(2, std::chrono::seconds(30)));
  EXPECT_TRUE(thread_named("service-node"));
  auto status = slot.status();
  ASSERT_TRUE(status);
  EXPECT_GE(status->rounds, 2u);
  EXPECT_EQ(status->votes_signed, 1u);

  // A second start keeps the running one and wipes the key handed in.
  auto again = slot.start(deps(regtest(), *votes, clock), key(wiped2));
  EXPECT_EQ(again, running);
  EXPECT_TRUE(*wiped2);
  EXPECT_FALSE(*wiped1);
  EXPECT_GE(slot.status()->rounds, status->rounds);
  again.reset();

  slot.stop();
  EXPECT_FALSE(slot.status());
  EXPECT_FALSE(running->has_thread());
  EXPECT_TRUE(thread_gone("service-node"));
  const std::uint64_t rounds = running->status().rounds;
  EXPECT_FALSE(running->wait_for_rounds(rounds + 1, std::chrono::milliseconds(0)));
  running.reset();  // the last reference: the key is wiped
  EXPECT_TRUE(*wiped1);
  slot.stop();  // nothing to stop
}

TEST_F(HelperNodeTest, NodeStopEndsTheThreadButLeavesTheSlot) {
  grow(150);
  HelperNodeSlot slot;
  auto running = slot.start(deps(regtest(), *votes, clock), key());
  ASSERT_TRUE(running->wait_for_rounds(1, std::chrono::seconds(30)));
  host.stopping = true;
  EXPECT_FALSE(running->wait_for_rounds(~std::uint64_t{0}, std::chrono::seconds(30)));  // ended
  EXPECT_TRUE(slot.status());
  slot.stop();
  EXPECT_FALSE(running->has_thread());
}

TEST_F(HelperNodeTest, DroppingTheLastReferenceJoinsTheThread) {
  grow(150);
  auto wiped = std::make_shared<std::atomic<bool>>(false);
  auto running = HelperNode::start(deps(regtest(), *votes, clock), key(wiped));
  ASSERT_TRUE(running->has_thread());
  ASSERT_TRUE(running->wait_for_rounds(1, std::chrono::seconds(30)));
  // The thread holds no reference: the owner's drop stops and joins it.
  running.reset();
  EXPECT_TRUE(*wiped);
  EXPECT_TRUE(thread_gone("service-node"));
}

TEST_F(HelperNodeTest, StopOnItsOwnThreadLeavesTheJoinToTheOwner) {
  grow(150);
  std::shared_ptr<HelperNode> running;
  std::atomic<bool> asked{false};
  std::atomic<HelperNode*> self{nullptr};
  host.on_peers = [&] {
    if (HelperNode* h = self.load(); h && !asked.exchange(true)) h->stop();
  };
  running = HelperNode::start(deps(regtest(), *votes, clock), key());
  self = running.get();
  // The round that asked still finishes; then the thread ends by itself.
  EXPECT_FALSE(running->wait_for_rounds(~std::uint64_t{0}, std::chrono::seconds(30)));
  EXPECT_TRUE(asked);
  EXPECT_TRUE(running->has_thread());  // ended, not detached: still to be joined
  running->stop();
  EXPECT_FALSE(running->has_thread());
  EXPECT_TRUE(thread_gone("service-node"));
}

}  // namespace
}  // namespace solvenby
