// Block votes at the node on a regtest chain with real stakes: the voters
// drawn for the tip, the intake's answers, the duties, the pending votes a
// template takes and the chain's own block checks accepting them.
#include "node/votes/block_votes.h"
#include "node/votes/helper_node.h"

#include <gtest/gtest.h>

#include "consensus/stake/voter_draw.h"
#include "node/mempool/block_template.h"
#include "node/testing/vote_chain.h"
#include "node/votes/vote_messages.h"
#include "node/votes/rebroadcast.h"

namespace solvenby {
namespace {

using votes_test::regtest;
using Kind = VoteRefusal::Kind;

class BlockVotesTest : public votes_test::VoteChain {};

TEST_F(BlockVotesTest, DrawnSignedPooledAndCarriedByTheNextBlock) {
  grow(150);
  const Hash256 tip = cs->tip();
  const IndexEntry& entry = cs->block_index().at(tip);

  // The draw is seeded with the tip's own work hash.
  std::vector<StakeEntry> drawn;
  {
    auto context = votes->vote_context(*cs);
    ASSERT_TRUE(context) << context.error().debug();
    ASSERT_TRUE(context->voters);
    drawn = *context->voters;
    auto snapshot = cs->stake_snapshot_at(tip);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(drawn, vote::draw_voters(**snapshot, entry.work_hash, kDrawnVoters));
    EXPECT_NE(entry.work_hash, entry.header.prev_id);
    ASSERT_EQ(drawn.size(), 5u);  // fewer stakes than 25
  }

  auto duties = votes->vote_duties();
  ASSERT_TRUE(duties) << duties.error().debug();
  EXPECT_EQ(duties->tip, tip);
  EXPECT_EQ(duties->due, drawn);

  // Refusals, before any vote is held.
  StakeEntry stranger = drawn[0];
  stranger.outpoint.index += 7;
  Vote bad_sig = signed_vote(drawn[1], tip);
  bad_sig.signature[5] ^= 1;
  struct Case {
    const char* name;
    Vote vote;
    Kind kind;
  };
  const Case refused[] = {
      {"vote on the parent", signed_vote(drawn[0], entry.header.prev_id), Kind::NotOnTip},
      {"stake not drawn", signed_vote(stranger, tip), Kind::NotDrawn},
      {"signature broken", bad_sig, Kind::BadSignature},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    auto r = votes->handle_vote(c.vote, 3);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind);
    EXPECT_EQ(r.error().counts_against_peer(), c.kind != Kind::NotOnTip);
    // The session's handler: what the sender is charged with.
    VoteServices services{*votes, *intake};
    EXPECT_EQ(on_block_vote(services, Message(Message::Vote{c.vote}), 3),
              c.kind == Kind::NotOnTip ? PeerFault::None : PeerFault::InvalidVote);
  }
  EXPECT_TRUE(relay.sent.empty());

  // Every due voter votes once; repeats and second opinions are not new.
  std::vector<Vote> cast;
  for (const StakeEntry& s : duties->due) {
    cast.push_back(signed_vote(s, tip));
    auto r = votes->handle_vote(cast.back(), 4);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(*r);
  }
  auto again = votes->handle_vote(cast[0], 5);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  auto other = votes->handle_vote(signed_vote(drawn[0], tip, false), 5);
  ASSERT_TRUE(other);
  EXPECT_FALSE(*other);
  const auto relayed = relay.of_kind<Message::Vote>();
  ASSERT_EQ(relayed.size(), cast.size());
  for (const auto& s : relayed) EXPECT_EQ(s.leave_out, std::optional<PeerNumber>(4));

  auto after = votes->vote_duties();
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->due.empty());

  // The template's votes are the first ones, which the chain accepts in a
  // block (its stake step checks every vote against the draw).
  NodeFinalityInputs inputs(*votes, *pools);
  std::vector<Vote> pending = inputs.tip_votes();
  std::sort(cast.begin(), cast.end(), [](const Vote& a, const Vote& b) { return a.stake < b.stake; });
  EXPECT_EQ(pending, cast);

  // The maintenance round re-sends them; the pools hold nothing else.
  relay.clear();
  const RebroadcastRound round = rebroadcast_votes(*votes, *pools, runner, relay, os_random_source());
  EXPECT_EQ(round.votes, cast.size());
  EXPECT_EQ(round.attestations, 0u);
  EXPECT_EQ(round.evidence, 0u);
  EXPECT_EQ(relay.of_kind<Message::Vote>().size(), cast.size());
  EXPECT_EQ(relay.sent.size(), cast.size());

  // The template builder takes them (in draw order) and the chain's block
  // checks accept a block carrying the template's votes.
  const Mempool empty;
  const std::uint64_t t = entry.header.time + 60;
  auto block = miner::build_template(*cs, empty, Hash256{}, t, pending, 0, {});
  ASSERT_TRUE(block) << block.error().message();
  std::vector<Vote> in_draw_order;
  for (const StakeEntry& s : drawn) {
    for (const Vote& v : pending) {
      if (v.stake == s.outpoint) in_draw_order.push_back(v);
    }
  }
  EXPECT_EQ(block->votes, in_draw_order);
  auto next = next_with(block->votes);
  ASSERT_TRUE(next) << next.error().debug();
  ASSERT_EQ(cs->tip(), *next);
  EXPECT_EQ(chain->block(*next).votes, in_draw_order);

  // On the new tip the old votes are gone for every reader, and late votes
  // on the old tip are refused.
  EXPECT_TRUE(inputs.tip_votes().empty());
  auto late = votes->handle_vote(signed_vote(drawn[0], tip, true), 2);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, Kind::NotOnTip);
  auto fresh = votes->vote_duties();
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->tip, *next);
  EXPECT_FALSE(fresh->due.empty());
}

// The signature is checked with no lock held, between two passes under the
// chain lock; the second pass moves the tip first. A well-signed vote is then
// refused as one not on the tip (neither held, relayed nor charged to the
// peer); a broken signature is refused before any second pass.
TEST_F(BlockVotesTest, TipMovingDuringTheSignatureCheck) {
  grow(150);
  struct Case {
    const char* name;
    bool break_signature;
    Kind kind;
    int passes;
  };
  const Case cases[] = {
      {"well signed", false, Kind::NotOnTip, 2},
      {"signature broken", true, Kind::BadSignature, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Hash256 tip = cs->tip();
    int passes = 0;
    ChainRunner moving = [&](const std::function<void(ChainState&)>& f) {
      if (++passes == 2) {
        auto due = votes->vote_duties();
        ASSERT_TRUE(due) << due.error().debug();
        std::vector<Vote> carried;
        for (const StakeEntry& s : due->due) carried.push_back(signed_vote(s, tip));
        auto moved = next_with(std::move(carried));
        ASSERT_TRUE(moved) << moved.error().debug();
      }
      runner(f);
    };
    BlockVotes racing(moving, relay, clock);
    auto context = racing.vote_context(*cs);
    ASSERT_TRUE(context && context->voters);
    Vote v = signed_vote(context->voters->front(), tip);
    if (c.break_signature) v.signature[5] ^= 1;
    auto r = racing.handle_vote(v, 3);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind);
    EXPECT_EQ(r.error().counts_against_peer(), c.kind != Kind::NotOnTip);
    EXPECT_EQ(passes, c.passes);
    EXPECT_TRUE(racing.pending_on(tip).empty());
    EXPECT_TRUE(relay.sent.empty());
  }
}

// A vote the node already holds, or one a template's block check refused
// and the pool let go, is answered as held in one pass under the chain
// lock: no signature check and no second pass. Another stake's vote is
// checked as ever.
TEST_F(BlockVotesTest, AHeldOrDroppedVoteIsAnsweredBeforeItsSignature) {
  grow(150);
  const Hash256 tip = cs->tip();
  int passes = 0;
  ChainRunner counting = [&](const std::function<void(ChainState&)>& f) {
    ++passes;
    runner(f);
  };
  BlockVotes counted(counting, relay, clock);
  auto context = counted.vote_context(*cs);
  ASSERT_TRUE(context && context->voters);
  const Vote held = signed_vote((*context->voters)[0], tip);
  const Vote dropped = signed_vote((*context->voters)[1], tip);
  ASSERT_TRUE(counted.handle_vote(held, 3));
  ASSERT_TRUE(counted.handle_vote(dropped, 3));
  counted.drop(dropped);
  EXPECT_EQ(counted.pending_on(tip), std::vector<Vote>{held});
  struct Case {
    const char* name;
    Vote vote;
    bool taken;
    int passes;
  };
  const Case cases[] = {
      {"the vote held", held, false, 1},
      {"the vote dropped", dropped, false, 1},
      {"another stake's vote", signed_vote((*context->voters)[2], tip), true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    passes = 0;
    auto r = counted.handle_vote(c.vote, 3);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, c.taken);
    EXPECT_EQ(passes, c.passes);
  }
}

// A stake handed to a helper node: from the checkpoint the delegation takes
// effect at, the chain takes the stake's votes only under the helper's key.
// The stake's owner wallet, still signing with its own key, is refused at
// the intake (not charged to a peer) and never reaches a template; the
// helper's vote is taken; and the chain goes on growing from the pool's
// votes well past the checkpoint.
TEST_F(BlockVotesTest, ADelegatedStakesVotesAreTheHelpersFromTheCheckpointOn) {
  grow(150);
  // A staker with enough self stake registers its node; staker 4 hands its
  // stake to it.
  std::optional<chain_testing::StakeChain::Staker> helper;
  auto grow_with = [&](std::uint64_t h, Transaction tx) {
    while (cs->tip_height() + 1 < h) {
      MutexLock lock(chain_mutex);
      auto r = chain->next({});
      ASSERT_TRUE(r) << "height " << cs->tip_height() + 1 << ": " << r.error().debug();
    }
    chain_testing::StakeChain::Options o;
    o.extra = {std::move(tx)};
    o.extra_fees = chain_testing::StakeChain::kFee;
    MutexLock lock(chain_mutex);
    auto r = chain->next(o);
    ASSERT_TRUE(r) << "height " << h << ": " << r.error().debug();
  };
  grow_with(176, chain->stake_of_coinbases(43, 74, 176));
  helper = chain->stakers().back();
  grow_with(200, chain->node_registration_of(helper->n, cs->active_id_at(80), 200));
  const chain_testing::StakeChain::Staker delegator = chain->stakers()[4];
  const PublicKey node_key = chain->signer().key(helper->n);
  grow_with(203, chain->delegation_tx(delegator, node_key, cs->active_id_at(81), 203));

  // Blocks on, each carrying what the intake pooled: the owners' wallets
  // sign every due vote with the stake's own key, the helper signs with its
  // own. Until the delegation takes effect the owner's vote is the one; from
  // then on only the helper's is taken.
  const votes_test::TestKey key(chain->signer(), helper->n);
  std::optional<std::uint64_t> in_force_at;
  for (std::uint64_t blocks = 0; blocks < 400 && (!in_force_at || cs->tip_height() < *in_force_at + 15);
       ++blocks) {
    set_clock_to_tip();
    const Hash256 tip = cs->tip();
    auto duties = votes->vote_duties();
    ASSERT_TRUE(duties) << duties.error().debug();
    for (const StakeEntry& s : duties->due) {
      if (s.delegated()) {
        if (!in_force_at) in_force_at = cs->tip_height();
        auto own = votes->handle_vote(signed_vote(s, tip), 3);
        ASSERT_FALSE(own) << "height " << cs->tip_height();
        EXPECT_EQ(own.error().kind, Kind::SignedByDelegator);
        EXPECT_TRUE(own.error().counts_against_peer());
        EXPECT_EQ(s.effective_voting_key, node_key);
      }
      std::optional<Vote> v = service_key::sign_vote(key, s, tip, regtest().magic);
      if (!v) v = signed_vote(s, tip);
      auto r = votes->handle_vote(*v, std::nullopt);
      ASSERT_TRUE(r) << "height " << cs->tip_height() << ": " << r.error().message();
    }
    // The template takes the pooled votes, and the chain the template's.
    const Mempool empty;
    auto block = miner::build_template(*cs, empty, Hash256{}, clock.unix_seconds() + 60,
                                       votes->pending_on(tip), 0, {});
    ASSERT_TRUE(block) << "height " << cs->tip_height() + 1 << ": " << block.error().message();
    // The block check the work service runs on every template takes each,
    // through voter period starts and epoch boundaries.
    auto checked = cs->check_template(*block, block->header.time);
    ASSERT_TRUE(checked) << "height " << cs->tip_height() + 1 << ": " << checked.error().debug();
    const std::vector<TxOutput> template_pays = block->transactions.front().outputs;
    auto next = next_with(block->votes);
    ASSERT_TRUE(next) << "height " << cs->tip_height() + 1 << ": " << next.error().debug();
    // The template's coinbase pays what the chain's own block for these
    // votes pays: the funds' cuts once per paid vote, the helper's
    // commission beside its delegator's share.
    std::vector<TxOutput> chain_pays = chain->block(*next).transactions.front().outputs;
    ASSERT_FALSE(chain_pays.empty());
    chain_pays.pop_back();  // the finder's output, to another lock
    ASSERT_GE(template_pays.size(), chain_pays.size());
    EXPECT_TRUE(std::equal(chain_pays.begin(), chain_pays.end(), template_pays.begin()))
        << "height " << cs->tip_height();
  }
  ASSERT_TRUE(in_force_at) << "the delegation never took effect";
  EXPECT_GE(cs->tip_height(), *in_force_at + 15);
}

TEST_F(BlockVotesTest, ClosedVotingRefusesEveryVote) {
  // A fresh chain has no active snapshot.
  auto duties = votes->vote_duties();
  ASSERT_TRUE(duties) << duties.error().debug();
  EXPECT_TRUE(duties->due.empty());
  Vote v;
  v.block_id = cs->tip();
  auto r = votes->handle_vote(v, 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::VotingClosed);
  EXPECT_FALSE(r.error().counts_against_peer());
  EXPECT_TRUE(votes->tip_and_pending().second.empty());
  VoteServices services{*votes, *intake};
  EXPECT_EQ(on_block_vote(services, Message(Message::Vote{v}), 1), PeerFault::None);
  EXPECT_EQ(on_block_vote(services, Message(Message::Ping{}), 1), PeerFault::None);
  EXPECT_EQ(drop_reason(PeerFault::InvalidVote), "it sent too many invalid votes");
}

}  // namespace
}  // namespace solvenby
