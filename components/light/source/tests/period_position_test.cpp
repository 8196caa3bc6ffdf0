// The period sync's position on a branch, on regtest (periods of 10): the
// next period to derive, the retry of a period whose root differed, the
// lowest height to check, and the fork windows.
#include <gtest/gtest.h>

#include <atomic>

#include "light/branch/branch_walk.h"
#include "light/testing/client_fixture.h"
#include "light/testing/header_chain.h"

namespace solvenby {
namespace {

using namespace std::chrono_literals;
using light_testing::HeaderChain;
using test::NodeSession;
using test::ScriptedNode;

class PeriodPositionTest : public light_testing::ClientTest {
 protected:
  // A client following `chain`, with the branch of its tip.
  std::unique_ptr<LightClient> following(const HeaderChain& chain,
                                         const std::vector<const ScriptedNode*>& nodes = {}) {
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
  void save_state(LightClient& c, const HeaderChain& chain, std::uint64_t h) {
    c.with_store([&](HeaderStore& s) {
      ASSERT_TRUE(s.save_period(chain.id_at(h), h, PeriodState::empty()));
    });
  }
};

TEST_F(PeriodPositionTest, TheNextPeriodAfterTheHighestStoredState) {
  HeaderChain chain;
  chain.extend(35);
  auto client = following(chain);
  const HeaderBranch b = branch_of(*client, chain.tip_id());
  // Only the genesis period is stored: the period from 10 comes next.
  EXPECT_EQ(client->period_state_for(b).value(), (std::pair{true, std::uint64_t{10}}));
  save_state(*client, chain, 20);
  EXPECT_EQ(client->period_state_for(b).value(), (std::pair{true, std::uint64_t{30}}));
  // A final verdict on the tip's period: nothing to derive.
  client->with_store(
      [&](HeaderStore& s) { ASSERT_TRUE(s.save_derivation(chain.id_at(30), 30, 2, "x")); });
  EXPECT_EQ(client->period_state_for(b).value(), (std::pair{false, std::uint64_t{30}}));

  // The lowest check height: the tip less U - 1 (30 on regtest), lowered to
  // the period below the next to derive.
  client->with_store([&](HeaderStore& s) { ASSERT_TRUE(s.clear_derivation(chain.id_at(30))); });
  EXPECT_EQ(client->lowest_check_height(b).value(), 5u);  // 35 - 30, below 30 - 10
  HeaderChain low;
  low.extend(12);
  auto other = following(low);
  EXPECT_EQ(other->lowest_check_height(branch_of(*other, low.tip_id())).value(), 0u);
}

TEST_F(PeriodPositionTest, ARootMismatchIsRetriedOnlyForAnUntriedRoot) {
  HeaderChain chain;
  chain.extend(25);
  const Hash256 start = chain.id_at(20);
  const Hash256 claimed{{0xc1}};
  std::atomic<int> asked{0};
  ScriptedNode node(
      [&](const Message& m, NodeSession& s) {
        if (auto* g = m.get<Message::GetTxPage>()) {
          ++asked;
          Message::TxPage page;
          page.block_id = g->block_id;
          page.last = true;
          page.root = claimed;
          s.send(page);
        } else if (auto* p = m.get<Message::Ping>()) {
          s.send(Message::Pong{p->nonce});
        }
      },
      on_network());
  auto client = following(chain, {&node});
  client->maintain_peers();
  const HeaderBranch b = branch_of(*client, chain.tip_id());
  const auto mismatch = [&] {
    client->with_store(
        [&](HeaderStore& s) { ASSERT_TRUE(s.save_derivation(start, 20, 3, "root")); });
  };

  // A root no derivation tried: derive again, the verdict gone.
  mismatch();
  EXPECT_EQ(client->period_state_for(b).value(), (std::pair{true, std::uint64_t{20}}));
  EXPECT_EQ(asked.load(), 1);
  EXPECT_FALSE(client->with_store([&](HeaderStore& s) { return s.derivation(start).value(); }));

  // Tried already: it stands, and within 10 s the nodes are not asked again.
  mismatch();
  client->note_tried_root(start, claimed);
  EXPECT_EQ(client->period_state_for(b).value(), (std::pair{false, std::uint64_t{20}}));
  EXPECT_EQ(asked.load(), 2);
  clock.advance(9s);
  EXPECT_EQ(client->period_state_for(b).value(), (std::pair{false, std::uint64_t{20}}));
  EXPECT_EQ(asked.load(), 2);
  clock.advance(1s);
  EXPECT_EQ(client->period_state_for(b).value(), (std::pair{false, std::uint64_t{20}}));
  EXPECT_EQ(asked.load(), 3);

  // No stake set this client can hold: not asked at all.
  clock.advance(10s);
  client->set_no_root_retry(start);
  EXPECT_EQ(client->period_state_for(b).value(), (std::pair{false, std::uint64_t{20}}));
  EXPECT_EQ(asked.load(), 3);
}

TEST_F(PeriodPositionTest, RowsOfBlocksOffTheBranchArePassedOver) {
  // The active chain to 35 and three heavier side branches from 22 (to 38,
  // 39 and 40,  // stored, not followed): a state or a verdict counts only for the block
  // it was stored for, on whichever branch the walk follows.
  HeaderChain chain;
  chain.extend(22);
  HeaderChain marked = chain.fork();
  marked.extend(16, 7);
  HeaderChain judged = chain.fork();
  judged.extend(17, 9);
  HeaderChain bare = chain.fork();
  bare.extend(18, 11);
  chain.extend(13);
  auto client = following(chain);
  client->with_store([&](HeaderStore& s) {
    for (const HeaderChain* side : {&marked, &judged, &bare}) {
      const std::vector<HeaderWithProof> above(side->headers().begin() + 22,
                                               side->headers().end());
      ASSERT_EQ(s.accept_headers(above, clock.unix_seconds()).value().stored, above.size());
    }
    ASSERT_TRUE(s.save_derivation(judged.id_at(30), 30, 2, "x"));
  });
  const HeaderBranch active = branch_of(*client, chain.tip_id());
  const HeaderBranch on_marked = branch_of(*client, marked.tip_id());
  const HeaderBranch on_judged = branch_of(*client, judged.tip_id());
  const HeaderBranch on_bare = branch_of(*client, bare.tip_id());
  ASSERT_EQ(on_bare.fork_height, 22u);
  save_state(*client, marked, 30);
  save_state(*client, chain, 10);

  EXPECT_EQ(client->period_state_for(active).value(), (std::pair{true, std::uint64_t{20}}));
  EXPECT_EQ(client->period_state_for(on_marked).value(), (std::pair{true, std::uint64_t{40}}));
  EXPECT_EQ(client->period_state_for(on_judged).value(), (std::pair{false, std::uint64_t{30}}));
  EXPECT_EQ(client->period_state_for(on_bare).value(), (std::pair{true, std::uint64_t{20}}));

  // The active chain's states: below the fork they count for the side
  // branch too, above it not.
  save_state(*client, chain, 20);
  save_state(*client, chain, 30);
  EXPECT_EQ(client->period_state_for(active).value(), (std::pair{true, std::uint64_t{40}}));
  EXPECT_EQ(client->period_state_for(on_bare).value(), (std::pair{true, std::uint64_t{30}}));
  client->with_store(
      [&](HeaderStore& s) { ASSERT_TRUE(s.save_derivation(chain.id_at(30), 30, 2, "y")); });
  EXPECT_EQ(client->period_state_for(active).value(), (std::pair{false, std::uint64_t{30}}));
  EXPECT_EQ(client->period_state_for(on_bare).value(), (std::pair{true, std::uint64_t{30}}));
}

TEST(ForkWindow, DepthAndStakeAgeWindows) {
  const NetworkParams& main = NetworkParams::of(Network::mainnet);
  struct Case {
    std::uint64_t t, f, x;
    std::pair<std::uint8_t, std::uint64_t> want;
  };
  const Case cases[] = {
      {10'000, 8'000, 0, {0, 2'000}},
      {10'000, 10'000 - 1'151, 10'000, {2, 1'151}},
      {10'000, 10'000 - 1'152, 0, {0, 1'152}},
      {10'000, 9'500, 9'600, {2, 100}},
      {10'000, 8'900, 8'900 + 1'296, {2, 1'296}},
      {10'000, 8'900, 8'900 + 1'297, {1, 1'297}},
      {10'000, 9'500, 9'000, {2, 0}},
      {10'000, 10'000, 0, {2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f);
    EXPECT_EQ(LightClient::fork_window(c.t, c.f, c.x, main), c.want);
  }
}

}  // namespace
}  // namespace solvenby
