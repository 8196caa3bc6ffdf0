// Tails fetched for a branch in batches of 64, and one block's votes asked
// of the nodes in turn.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

#include "consensus/pow/pow.h"
#include "consensus/testing/block_fixtures.h"
#include "light/branch/branch_walk.h"
#include "light/testing/client_fixture.h"
#include "light/testing/header_chain.h"

namespace solvenby {
namespace {

using namespace std::chrono_literals;
using light_testing::HeaderChain;
using test::NodeSession;
using test::ScriptedNode;

// A header chain whose headers commit to small blocks, with their tails.
struct TailChain {
  // Builds n linked blocks, one coinbase each. Every round drafts on the current tip, so a header
  // must be added before the next one is drafted.
  explicit TailChain(std::size_t n) {
    for (std::size_t i = 1; i <= n; ++i) {
      Block b;
      b.transactions.push_back(block_fixtures::coinbase(i));
      HeaderWithProof next = chain.draft();
      // The root goes in before the nonce is ground, because changing the header afterwards would
      // undo the proof of work.
      next.header.merkle_root = b.merkle_root();
      // EXPECT is used because gtest's fatal assertions cannot be used in a constructor.
      EXPECT_TRUE(pow::grind_nonce(next.header, NetworkParams::of(Network::regtest), 1'000'000));
      chain.add(next);
      b.header = next.header;
      // Read after the add, when the tip is this very block, so the tail is filed under its own
      // id.
      summaries[chain.tip_id()] = b.merkle_proofs();
    }
  }
  HeaderChain chain;
  std::map<Hash256, BlockSummary> summaries;
};

// A node answering tail requests; `spoil` names a block whose tail it bends.
class TailServer {
 public:
  // The chain is kept by reference and must outlive the server.
  TailServer(const TailChain& c, std::optional<Hash256> spoil = std::nullopt, bool mute = false)
      : chain_(c), spoil_(spoil), mute_(mute) {}
  ScriptedNode::Handler handler() {
    return [this](const Message& m, NodeSession& s) {
      std::lock_guard lock(mutex_);
      if (auto* g = m.get<Message::GetBlockSummary>()) {
        // Counted before the mute check, so a test can see that a silent node has received the
        // question.
        ++current_;
        if (mute_) return;
        auto it = chain_.summaries.find(g->block_id);
        if (it == chain_.summaries.end()) return;
        Message::BlockSummary r;
        r.block_id = g->block_id;
        r.summary = it->second;
        // The added vote is not covered by the block's merkle root, so the proof fails. With no
        // block named, the comparison is false for every id.
        if (spoil_ == g->block_id) r.votes.push_back(block_fixtures::vote(1));
        s.send(r);
      } else if (auto* p = m.get<Message::Ping>()) {
        // A ping closes the current batch: the requests counted since the previous ping become one
        // entry, and the count starts again.
        batches_.push_back(current_);
        current_ = 0;
        s.send(Message::Pong{p->nonce});
      }
    };
  }
  std::vector<int> batches() {
    std::lock_guard lock(mutex_);
    return batches_;
  }
  // Requests since the last ping, which is how a question sent without a ping after it is counted.
  int single_asks() {
    std::lock_guard lock(mutex_);
    return current_;
  }

 private:
  const TailChain& chain_;
  std::optional<Hash256> spoil_;
  bool mute_;
  std::mutex mutex_;
  int current_ = 0;
  std::vector<int> batches_;
};

class TailFetchTest : public light_testing::ClientTest {
 protected:
  // Gives the client the chain's headers and makes its tip active. The headers go in first,
  // because the switch names a block the store must know. A failed ASSERT leaves only the lambda,
  // so the client is still returned.
  std::unique_ptr<LightClient> following(const HeaderChain& chain,
                                         const std::vector<const ScriptedNode*>& nodes) {
    auto client = client_for(nodes);
    client->with_store([&](HeaderStore& s) {
      ASSERT_TRUE(s.accept_headers(chain.headers(), clock.unix_seconds()));
      ASSERT_TRUE(s.switch_active(chain.tip_id()));
    });
    return client;
  }
  HeaderBranch branch_of(LightClient& c, const Hash256& tip) {
    return c.with_store([&](HeaderStore& s) { return *branch::walk_to_active(s, tip).value(); });
  }
  // Counts from height 1 to the tip, leaving out genesis.
  std::size_t stored_tails(LightClient& c, const HeaderChain& chain) {
    std::size_t n = 0;
    c.with_store([&](HeaderStore& s) {
      for (std::uint64_t h = 1; h <= chain.tip_height(); ++h)
        n += s.tail(chain.id_at(h)).value() ? 1 : 0;
    });
    return n;
  }
};

TEST_F(TailFetchTest, SeventyTailsInTwoRounds) {
  TailChain tc(70);
  TailServer server(tc);
  ScriptedNode node(server.handler(), on_network());
  auto client = following(tc.chain, {&node});
  const HeaderBranch b = branch_of(*client, tc.chain.tip_id());
  ASSERT_TRUE(client->fetch_tails(b, 71));  // above the tip: nothing asked
  EXPECT_TRUE(server.batches().empty());
  ASSERT_TRUE(client->fetch_tails(b, 1));
  // 70 tails split as 64 + 6, each batch closed by its own ping.
  EXPECT_EQ(server.batches(), (std::vector<int>{64, 6}));
  EXPECT_EQ(stored_tails(*client, tc.chain), 70u);
  // Stored tails are not asked again.
  ASSERT_TRUE(client->fetch_tails(b, 1));
  // The count of batches stays at two, so not even a ping was sent for an empty round.
  EXPECT_EQ(server.batches().size(), 2u);
}

TEST_F(TailFetchTest, ANodeWithOneUnprovenTailIsBannedAndNoneOfItsKept) {
  TailChain tc(10);
  TailServer bad(tc, tc.chain.id_at(4)), good(tc);
  ScriptedNode a(bad.handler(), on_network()), b(good.handler(), on_network());
  {
    auto client = following(tc.chain, {&a, &b});
    ASSERT_TRUE(client->fetch_tails(branch_of(*client, tc.chain.tip_id()), 1));
    EXPECT_EQ(client->banned_addresses(), std::vector<NodeEndpoint>{a.endpoint()});
    // All ten come from the second node, as the first one's good tails are dropped along with the
    // bad one.
    EXPECT_EQ(stored_tails(*client, tc.chain), 10u);
  }
  auto alone = following(tc.chain, {&a});
  auto r = alone->fetch_tails(branch_of(*alone, tc.chain.tip_id()), 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(
      r.error().message(),
      "a node sent invalid data: every node sent votes or stake changes that are not in the block");
  // Zero and not nine: one bad tail at height 4 spoils the whole batch.
  EXPECT_EQ(stored_tails(*alone, tc.chain), 0u);
}

TEST_F(TailFetchTest, AskVotesGoesRoundTheNodes) {
  TailChain tc(3);
  TailServer mute(tc, std::nullopt, true), first(tc), second(tc);
  ScriptedNode a(mute.handler(), on_network()), b(first.handler(), on_network()),
      c(second.handler(), on_network());
  auto client = following(tc.chain, {&a, &b, &c});
  const Hash256 id = tc.chain.id_at(2);
  // The header list starts at height 1, so index 1 is the block at height 2 that the id names.
  const BlockHeader header = tc.chain.headers()[1].header;
  client->maintain_peers();  // dialled before the clock moves
  // The call blocks until the test moves the clock, so it needs its own thread. A deferred task
  // would never become ready in the polling loops below.
  auto asked = std::async(std::launch::async, [&] { return client->ask_votes(id, header); });
  // Once the first node holds the question, its answer is overdue.
  // (Moved again should the deadline have been taken after the move.)
  while (mute.single_asks() == 0) asked.wait_for(1ms);
  do {
    // The deadline is measured on the test's clock, while the 500ms wait is real time that lets
    // the other thread react.
    clock.advance(16s);
  } while (asked.wait_for(500ms) != std::future_status::ready);
  auto got = asked.get();
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->summary, tc.summaries.at(id));
  EXPECT_EQ(first.single_asks(), 1);
  // The second node's answer settles the question, so the third is never asked.
  EXPECT_EQ(second.single_asks(), 0);
  // Being slow costs the first node its connection but does not get it banned.
  EXPECT_EQ(client->connected_addresses(), (std::vector<NodeEndpoint>{b.endpoint(), c.endpoint()}));
  EXPECT_TRUE(client->banned_addresses().empty());

  auto nobody = client_for({});
  auto none = nobody->ask_votes(id, header);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(),
            "no Solvenby node is reachable; check the node addresses in Settings");
}

}  // namespace
}  // namespace solvenby
