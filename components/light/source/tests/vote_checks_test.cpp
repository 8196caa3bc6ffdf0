// Block tails proven against their headers, the vote outcomes of a run of
// stored pairs, finality data from scripted nodes, and the nodes' verdict.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>

#include "consensus/finality/finality_data.h"
#include "consensus/testing/block_fixtures.h"
#include "light/branch/branch_walk.h"
#include "light/testing/client_fixture.h"
#include "light/testing/header_chain.h"

namespace solvenby {
namespace {

using namespace block_fixtures;
using light_testing::HeaderChain;
using test::NodeSession;
using test::ScriptedNode;

class VoteChecksTest : public light_testing::ClientTest {
 protected:
  // Nodes are optional because checking stored pairs uses only the store.
  std::unique_ptr<LightClient> following(const HeaderChain& chain,
                                         const std::vector<const ScriptedNode*>& nodes = {}) {
    auto client = client_for(nodes);
    client->with_store([&](HeaderStore& s) {
      ASSERT_TRUE(s.accept_headers(chain.headers(), clock.unix_seconds()));
      ASSERT_TRUE(s.switch_active(chain.tip_id()));
    });
    return client;
  }
};

// A block with `rejecting` of its 3 votes against the parent.
Block voting_block(int rejecting) {
  // The first votes reject and the rest approve: with 2 rejecting, votes 0 and 1 are against and
  // vote 2 is for.
  Block b;
  b.transactions.push_back(coinbase(7));
  for (int i = 0; i < 3; ++i) {
    Vote v = vote(static_cast<std::uint8_t>(2 * i));
    v.approve = i >= rejecting;
    b.votes.push_back(v);
  }
  // Computed last, since the root has to cover both the transactions and the votes.
  b.header.merkle_root = b.merkle_root();
  return b;
}

// fetch_tail first proves the votes against the header, then holds a cancellation claim against
// the number of rejections. The cases reach each of the two refusals and the ways past them.
TEST_F(VoteChecksTest, TailsAreProvenAndCancellationsBackedByVotes) {
  struct Case {
    const char* name;
    Block block;
    bool flag;
    bool tamper;
    // Null means the tail is expected to be accepted.
    const char* error;  // after the address
  };
  Block quiet;
  quiet.transactions.push_back(coinbase(8));
  quiet.header.merkle_root = quiet.merkle_root();
  const Case cases[] = {
      {"three rejections cancel", voting_block(3), true, false, nullptr},
      {"two rejections cannot", voting_block(2), true, false,
       " claims a cancellation the votes cannot make"},
      {"no vote, no claim", quiet, false, false, nullptr},
      {"no vote, a claim", quiet, true, false, " claims a cancellation the votes cannot make"},
      {"votes not in the block", voting_block(1), false, true,
       " sent votes that are not in the block"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Message::BlockSummary reply;
    // The id only ties the reply to the request. The proof is made against the header handed to
    // fetch_tail, so the id need not be the block's own.
    reply.block_id = h(0x77);
    reply.votes = c.block.votes;
    // Turns the one rejection into an approval after the root was made. The claim flag is off in
    // this case, so only the proof can fail.
    if (c.tamper) reply.votes[0].approve = !reply.votes[0].approve;
    reply.summary = c.block.merkle_proofs();
    reply.flag = c.flag;
    ScriptedNode node(
        [reply](const Message& m, NodeSession& s) {
          if (m.get<Message::GetBlockSummary>()) s.send(reply);
        },
        on_network());
    auto client = client_for({&node});
    client->maintain_peers();
    // Peers are dialled just before; at() throws if the connection did not come up.
    auto peer = client->open_peers().at(0);
    auto tail = client->fetch_tail(peer, h(0x77), c.block.header);
    if (c.error == nullptr) {
      ASSERT_TRUE(tail) << tail.error().message();
      EXPECT_EQ(tail->votes, c.block.votes);
      EXPECT_EQ(tail->flag, c.flag);
    } else {
      ASSERT_FALSE(tail);
      EXPECT_EQ(tail.error().message(),
                "a node sent invalid data: " + node.endpoint().to_string() + c.error);
    }
  }
}

TEST_F(VoteChecksTest, OutcomesAreStoredOnceAndMissingPiecesWait) {
  HeaderChain chain;
  chain.extend(25);
  auto client = following(chain);
  const HeaderBranch b = client->with_store(
      [&](HeaderStore& s) { return *branch::walk_to_active(s, chain.tip_id()).value(); });
  const BlockTail silent{};
  BlockTail one_vote;
  one_vote.votes.push_back(vote(4));
  client->with_store([&](HeaderStore& s) {
    // Children 15 to 24 get tails, and only block 16 carries a vote. Blocks 14 and 25 are left
    // without one, so their pairs are passed over.
    for (std::uint64_t c = 15; c <= 24; ++c) {
      ASSERT_TRUE(s.save_tail(chain.id_at(c), c, c == 16 ? one_vote : silent));
    }
  });
  // Outcomes are filed under the child of a pair; nullopt means the pair has not been settled.
  const auto outcome = [&](std::uint64_t child) {
    return client->with_store(
        [&](HeaderStore& s) { return s.vote_check(chain.id_at(child)).value(); });
  };

  // Parents below 20 lie before voting: no list, so a carried vote is
  // refused. From 20 the period state at 10 governs, not stored yet.
  ASSERT_TRUE(client->check_block_votes(b, 0, 100));
  EXPECT_EQ(outcome(14), std::nullopt);  // no tail
  EXPECT_EQ(outcome(15), 0);
  // The parent is 15, before voting, so the list is empty and the vote cannot belong to anyone on
  // it.
  EXPECT_EQ(outcome(16), 3);
  // The parent is 19, the last one before voting, so the missing period state does not matter yet.
  EXPECT_EQ(outcome(20), 0);
  // The parent is 20 and its period state is absent. The pair is skipped without storing anything,
  // which leaves it open for a later call.
  EXPECT_EQ(outcome(21), std::nullopt);

  // The state arrives; a stored outcome is not checked again.
  client->with_store([&](HeaderStore& s) {
    ASSERT_TRUE(s.save_period(chain.id_at(10), 10, PeriodState::empty()));
    // A silent tail before voting gives 0, as block 15 shows, so a fresh check of block 16 would
    // replace the 3.
    ASSERT_TRUE(s.save_tail(chain.id_at(16), 16, silent));
  });
  ASSERT_TRUE(client->check_block_votes(b, 20, 22));  // parents 20 and 21
  EXPECT_EQ(outcome(21), 0);
  EXPECT_EQ(outcome(22), 0);
  // The upper bound is exclusive and counts parents, so parent 22 and its child 23 stay unchecked.
  EXPECT_EQ(outcome(23), std::nullopt);
  // The bound of 100 is cut to the tip height of 25, so the last parent is 24. Settled pairs are
  // skipped and the open ones are filled in.
  ASSERT_TRUE(client->check_block_votes(b, 0, 100));
  EXPECT_EQ(outcome(16), 3);
  EXPECT_EQ(outcome(24), 0);

  // A parent row without its draw seed is damage.
  auto other = following(chain);
  other->with_store([&](HeaderStore& s) {
    ASSERT_TRUE(s.save_tail(chain.id_at(5), 5, silent));
    // The seed is read before the tail, so the run ends with an error here, whereas a missing tail
    // or period state only skips the pair.
    ASSERT_EQ(sqlite3_exec(s.raw_db(), "UPDATE headers SET seed = NULL", nullptr, nullptr, nullptr),
              SQLITE_OK);
  });
  auto r = other->check_block_votes(b, 0, 100);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "header store is damaged: a stored header has no draw seed");
}

TEST_F(VoteChecksTest, FinalityDataComesCheckedAgainstTheRoots) {
  const std::vector<Attestation> atts = {attestation(1)};
  const std::vector<Evidence> evs = {};
  std::atomic<int> asked{0};
  const auto serve = [&](bool honest) -> ScriptedNode::Handler {
    // honest is a parameter of serve and is gone once serve returns, so it is copied. The lists
    // and the counter belong to the test and are taken by reference.
    return [&, honest](const Message& m, NodeSession& s) {
      if (auto* g = m.get<Message::GetFinalityData>()) {
        ++asked;
        Message::FinalityData d;
        d.block_id = g->block_id;
        // Evidence is left empty and so matches its root; the attestations alone give the liar
        // away.
        d.attestations = honest ? atts : std::vector<Attestation>{attestation(2)};
        s.send(d);
      } else if (auto* p = m.get<Message::Ping>()) {
        s.send(Message::Pong{p->nonce});
      }
    };
  };
  ScriptedNode liar(serve(false), on_network()), honest(serve(true), on_network());
  auto client = client_for({&liar, &honest});
  // The hashes of empty lists. An entry is skipped only when both of its roots equal these.
  const std::pair empty{ffg::attestations_hash({}), ffg::evidence_hash({})};
  // The evidence is empty here too, but the attestation root is not, so the entry has to be
  // fetched.
  const std::pair full{ffg::attestations_hash(atts), ffg::evidence_hash(evs)};

  // Nothing to fetch: no node is asked.
  std::vector<FinalityFetchEntry> plain = {{1, h(1), {}, {}}, {2, h(2), {}, {}}};
  EXPECT_TRUE(client->fetch_finality_data(plain, {{1, empty}, {2, empty}}).value());
  EXPECT_EQ(asked.load(), 0);
  // Unknown roots.
  EXPECT_FALSE(client->fetch_finality_data(plain, {{1, empty}}).value());

  std::vector<FinalityFetchEntry> run = {{1, h(1), {}, {}}, {2, h(2), {}, {}}};
  // True needs every entry settled: the first by its empty roots, the second by data that matches.
  EXPECT_TRUE(client->fetch_finality_data(run, {{1, empty}, {2, full}}).value());
  EXPECT_EQ(run[1].attestations, atts);
  // The search begins at a peer picked by random_start, so this ban depends on the liar being
  // reached before the honest node has filled the entry.
  EXPECT_EQ(client->banned_addresses(), std::vector<NodeEndpoint>{liar.endpoint()});
}

TEST(CancellationVerdict, ATieCancels) {
  // Cancelled when twice the cancelled count reaches the answers: 2 * 2 = 4 meets 4, but falls
  // short of 5.
  EXPECT_TRUE(LightClient::cancellation_verdict(4, 2).value());
  EXPECT_FALSE(LightClient::cancellation_verdict(5, 2).value());
  EXPECT_TRUE(LightClient::cancellation_verdict(1, 1).value());
  // With no answers the sum would read 0 >= 0 and mean cancelled, so this case is turned into an
  // error first.
  auto none = LightClient::cancellation_verdict(0, 0);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(),
            "no node could say whether a block was cancelled; trying again");
}

}  // namespace
}  // namespace solvenby
