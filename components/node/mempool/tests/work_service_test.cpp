// Templates of every lane and of merged mining, solved on regtest and
// accepted by block validation; the issued merged-mining templates and
// their limits; the outcome of submissions; the node's work source.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/hashes.h"
#include "consensus/pow/aux_pow.h"
#include "consensus/pow/pow.h"
#include "consensus/pow/pow_check.h"
#include "consensus/stake/voter_draw.h"
#include "consensus/testing/stake_fixtures.h"
#include "node/mempool/work_service.h"
#include "node/testing/aux_proof.h"
#include "node/testing/mempool_chain.h"
#include "node/testing/node_harness.h"

namespace solvenby {
namespace {

using node_testing::MempoolChain;

std::size_t pool_size(LockedMempool& pool) {
  return pool.with_pool([](const Mempool& p) { return p.size(); });
}

// The same byte fills the whole hash, so locks made from different bytes differ and sort bytewise
// in the order of those bytes; the eviction test relies on lock_of(1) coming first.
Hash256 lock_of(std::uint8_t b) {
  Hash256 h;
  h.bytes.fill(b);
  return h;
}

using node_testing::aux_proof_for;

// Drives one WorkService against a real test chain and pool, with a clock the tests move by hand.
// Templates come out of `work`, are solved through `chain`, and go back through `work`, whose
// accept callback moves the same chain on.
class WorkServiceTest : public ::testing::Test {
 protected:
  // The clock starts 60 seconds past the tip's time. The first callback lends the chain state for
  // building templates; the second accepts blocks into that same state and is handed the pool, so
  // a connected block's transactions leave it.
  WorkServiceTest()
      : clock(chain.state().block_index().at(chain.state().tip()).header.time + 60),
        work([this](const std::function<void(ChainState&)>& f) { chain.locked().with_chain(f); },
             chain.pool(), inputs,
             [this](const Block& b) {
               return chain.locked().with_chain([&](ChainState& cs) {
                 return MempoolChain::accept_into(cs, b, &chain.pool(), &chain.last_move);
               });
             },
             clock) {}

  std::uint64_t tip_time() {
    return chain.state().block_index().at(chain.state().tip()).header.time;
  }
  // ASSERT_TRUE returns from this helper alone, so after a failed submission the calling test goes
  // on with fewer than `n` transactions and shows it in its own counts.
  void fill_pool(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      auto r = submit_transaction(chain.locked(), chain.pool(), chain.pay(chain.coin(), 20'000));
      ASSERT_TRUE(r) << r.error().message();
    }
  }

  // Has to stay the first member: members are initialised in declaration order, and both the
  // clock's start time and the arguments of `work` are taken from it.
  MempoolChain chain;
  ManualClock clock;
  NoFinalityInputs inputs;
  WorkService work;
};

// The lanes run one after another on the same chain, so each template after the first is built on
// the block the lane before it had accepted.
TEST_F(WorkServiceTest, TemplatesOfEveryLaneAreAcceptedOnceSolved) {
  for (std::uint8_t lane = 0; lane < kPowAlgoCount; ++lane) {
    fill_pool(2);
    auto t = work.block_template(lock_of(0x40 + lane), lane);
    ASSERT_TRUE(t) << t.error().message();
    EXPECT_EQ(t->header.prev_id, chain.state().tip());
    EXPECT_EQ(t->header.algo, lane);
    EXPECT_TRUE(t->proof.is_none());
    if (lane == 2) {
      EXPECT_EQ(t->header.extra, chain.state().active_id_at(0).bytes) << "seeded by genesis";
    } else {
      EXPECT_EQ(t->header.extra, (std::array<std::uint8_t, 32>{}));
    }
    // The coinbase and the two transactions from fill_pool, which needs the pool to have been
    // emptied by the previous lane's block.
    ASSERT_EQ(t->transactions.size(), 3u);
    EXPECT_EQ(t->transactions.front().outputs.back().lock, lock_of(0x40 + lane));
    EXPECT_EQ(t->transactions.front().lock_time, chain.state().tip_height() + 1);
    Block solved = *t;
    // Sealing changes the header, so the block's id is compared with the tip only after this step.
    chain.seal(solved);
    auto r = work.submit_block(solved);
    ASSERT_TRUE(r) << "lane " << int(lane) << ": " << r.error();
    EXPECT_EQ(chain.state().tip(), solved.id());
    EXPECT_EQ(pool_size(chain.pool()), 0u) << "the block's transactions left the pool";
    // Moves the clock on by the same 60 seconds it began ahead of the tip, so the next lane's
    // template is not asked for at the second of this one.
    clock.advance(std::chrono::seconds(60));
  }
}

TEST_F(WorkServiceTest, FullTemplateStaysWithinItsBytesAndIsAccepted) {
  // Thirteen transactions of about 82 KB: more than one block holds.
  for (int i = 0; i < 13; ++i) {
    auto r = submit_transaction(chain.locked(), chain.pool(),
                                chain.pay(chain.coin(), 100'000 + i, 2'000));
    ASSERT_TRUE(r) << r.error().message();
  }
  auto t = work.block_template(lock_of(1), 0);
  ASSERT_TRUE(t) << t.error().message();
  std::uint64_t bytes = 0;
  // Starts at 1 because the byte limit compared below is checked here against the pool's
  // transactions without the coinbase.
  for (std::size_t i = 1; i < t->transactions.size(); ++i)
    bytes += t->transactions[i].encoded_size();
  EXPECT_LE(bytes, miner::kTemplateBytes);
  // Fewer than 90,000 bytes may stay unused, a little more than one of these transactions takes,
  // so a template that stopped filling early fails here.
  EXPECT_GT(bytes, miner::kTemplateBytes - 90'000);
  EXPECT_EQ(t->transactions.size(), 13u);  // the coinbase and the twelve best
  Block solved = *t;
  chain.seal(solved);
  ASSERT_TRUE(work.submit_block(solved));
  // Thirteen were submitted and twelve went into the block, so the one left out must still be
  // waiting.
  EXPECT_EQ(pool_size(chain.pool()), 1u);
}

TEST_F(WorkServiceTest, MergedMiningTemplatesAreAcceptedWithTheirProofs) {
  for (std::uint8_t lane : {0, 1}) {
    fill_pool(1);
    auto t = work.aux_block_template(lock_of(9), lane);
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(t->second, chain.state().tip_height() + 1);
    // This hash is all that ties the proof to the issued template: the proof is built over it and
    // submit_aux_block finds the block by it.
    const Hash256 hash = t->first.header.hash();
    // The target comes from the template's own bits, so the proof is made exactly as hard as this
    // header demands on its lane.
    const U256 target = *pow::lane_target(t->first.header.bits, lane, chain.state().params());
    auto r = work.submit_aux_block(hash, PowProof{aux_proof_for(hash, lane, target)});
    ASSERT_TRUE(r) << "lane " << int(lane) << ": " << r.error();
    EXPECT_EQ(chain.state().tip(), chain.state().active_id_at(chain.state().tip_height()));
    // Compares the header's hash, not the block's id, because the hash is what the submitter was
    // given and what the proof commits to.
    EXPECT_EQ(chain.state().block_index().at(chain.state().tip()).header.hash(), hash);
    EXPECT_EQ(pool_size(chain.pool()), 0u);
    // The proof is the one just accepted, so the refusal can only come from the entry being gone
    // once its block connected.
    auto again = work.submit_aux_block(hash, PowProof{aux_proof_for(hash, lane, target)});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "unknown or expired merged-mining block");
    clock.advance(std::chrono::seconds(60));
  }
  for (std::uint8_t lane : {2, 3}) {
    auto t = work.aux_block_template(lock_of(9), lane);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error(), "merged mining is for SHA-256d and Scrypt blocks only");
  }
  // A proof that does not commit to the header leaves the entry in place.
  auto t = work.aux_block_template(lock_of(9), 0);
  ASSERT_TRUE(t);
  const Hash256 hash = t->first.header.hash();
  // The proof is built for another hash but with this header's real target, so what it lacks is
  // the commitment.
  auto bad = work.submit_aux_block(
      hash,
      PowProof{aux_proof_for(lock_of(3), 0,
                             *pow::lane_target(t->first.header.bits, 0, chain.state().params()))});
  EXPECT_FALSE(bad);
  // One entry: the template issued just above. Those of the two accepted lanes are gone, and the
  // refused proof did not use this one up.
  EXPECT_EQ(work.issued().size(), 1u);
}

TEST_F(WorkServiceTest, IssuedTemplatesKeepTheirLimits) {
  // Uses EXPECT_TRUE because the ASSERT macros return without a value and cannot stand in a lambda
  // that returns a hash.
  auto request = [&](std::uint8_t payout) {
    clock.advance(std::chrono::seconds(1));  // a new time: a new header hash
    auto t = work.aux_block_template(lock_of(payout), 0);
    EXPECT_TRUE(t);
    return t->first.header.hash();
  };
  // Keeps the order in which issued() yields its entries; the checks on front() and before[1]
  // below depend on that order.
  auto hashes_of = [&](std::uint8_t payout) {
    std::vector<Hash256> out;
    for (const auto& [hash, lock] : work.issued()) {
      if (lock == lock_of(payout)) out.push_back(hash);
    }
    return out;
  };
  std::vector<Hash256> first;
  for (int i = 0; i < 16; ++i) first.push_back(request(1));
  // The seventeenth request for a lock pushes out the entry with the smallest hash, whatever its
  // age. The minimum is taken over the first 16 alone, so the check holds even if the newest hash
  // is smaller still: the newest has to stay.
  const Hash256 smallest = *std::min_element(first.begin(), first.end());
  const Hash256 newest = request(1);
  std::vector<Hash256> kept = hashes_of(1);
  EXPECT_EQ(kept.size(), 16u);
  EXPECT_EQ(std::count(kept.begin(), kept.end(), smallest), 0);
  EXPECT_EQ(std::count(kept.begin(), kept.end(), newest), 1);

  for (int i = 0; i < 16; ++i) request(2);
  for (int i = 0; i < 16; ++i) request(3);
  // Three locks at their bound of 16 make 48, which is also the bound over all locks, so the next
  // new lock has to displace something.
  EXPECT_EQ(work.issued().size(), 48u);
  // All three hold 16: the bytewise-first lock gives one up.
  const std::vector<Hash256> before = hashes_of(1);
  request(4);
  EXPECT_EQ(work.issued().size(), 48u);
  EXPECT_EQ(hashes_of(1).size(), 15u);
  // The entry given up was the first of its lock, so the former second one now leads. This also
  // shows that before[1] is still held, which the new-tip check below needs.
  EXPECT_EQ(hashes_of(1).front(), before[1]);
  EXPECT_EQ(hashes_of(4).size(), 1u);

  // A new tip drops everything built on the old one.
  const Hash256 old = before[1];
  chain.mine();
  // The request comes before the count, so the one entry expected is this new template and all 48
  // earlier ones have gone.
  request(5);
  EXPECT_EQ(work.issued().size(), 1u);
  // An empty proof is enough: the answer is about the unknown hash, so the lookup fails before the
  // proof matters.
  auto gone = work.submit_aux_block(old, PowProof{});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "unknown or expired merged-mining block");
}

TEST_F(WorkServiceTest, SubmissionOutcomesInWords) {
  // Both templates are built on the same tip with different payout locks, which makes them two
  // rival blocks of the same height.
  auto a = work.block_template(lock_of(1), 0);
  auto b = work.block_template(lock_of(2), 0);
  ASSERT_TRUE(a && b);
  chain.seal(*a);
  chain.seal(*b);
  ASSERT_TRUE(work.submit_block(*a));
  EXPECT_EQ(work.submit_block(*a).error(), "block was already submitted");
  // The second block is valid and is stored, but the chain stays on the first one connected at
  // that height.
  EXPECT_EQ(work.submit_block(*b).error(),
            "another block got there first; this one is not on the main chain");
  // The miner's submission tells these two apart from a refusal: both are
  // stale work (b is held by now).
  EXPECT_EQ(work.submit_mined(*a).error(), MineError::stale("block was already submitted"));
  EXPECT_EQ(work.submit_mined(*b).error(), MineError::stale("block was already submitted"));
  // Fetched anew so that it builds on the current tip: what is wrong with it is then its own
  // header and not its age.
  Block unsolved = *work.block_template(lock_of(1), 0);
  unsolved.header.bits = 0x1d00ffff;  // not the lane's bits
  auto r = work.submit_block(unsolved);
  ASSERT_FALSE(r);
  // rfind with position 0 matches at the very start or not at all, so this checks the prefix and
  // leaves the rest of the message free.
  EXPECT_EQ(r.error().rfind("invalid block: ", 0), 0u) << r.error();
  EXPECT_FALSE(work.submit_mined(unsolved).error().is_stale());
}

TEST_F(WorkServiceTest, TimeOfATemplateWithoutVoting) {
  // Both numbers are seconds after the tip's time: where the clock stands, and what the header
  // must say. With the clock at 700 the header says 599, one second short of the 600-second delay;
  // at 3,601 it follows the clock again.
  struct Case {
    std::uint64_t after_tip;
    std::uint64_t time_after_tip;
  };
  // Waiting past the block delay dates the block at its last second; an
  // hour on, at the clock; before it, at the clock.
  for (const Case& c : {Case{700, 599}, Case{3'601, 3'601}, Case{100, 100}, Case{599, 599}}) {
    ManualClock at(tip_time() + c.after_tip);
    // Nothing is submitted through this service, so the accept callback merely has to exist.
    WorkService w(
        [this](const std::function<void(ChainState&)>& f) { chain.locked().with_chain(f); },
        chain.pool(), inputs, [](const Block&) { return AcceptOutcome::Connected; }, at);
    auto t = w.block_template(lock_of(1), 0);
    ASSERT_TRUE(t) << t.error().message();
    EXPECT_EQ(t->header.time, tip_time() + c.time_after_tip) << c.after_tip;
  }
}

TEST_F(WorkServiceTest, CappedLaneAnswersTheCapUntilTheBlockDelayHasPassed) {
  // Ten blocks each on lanes 1 and 3 arm the cap; lane 0 holds the rest.
  for (std::uint8_t lane : {1, 3}) {
    for (int i = 0; i < 10; ++i) chain.mine(lane);
  }
  // One second short of the block delay, the last moment at which the cap still holds.
  clock.set_unix_seconds(tip_time() + 599);
  auto capped = work.block_template(lock_of(1), 0);
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error(), MineError::capped(PowAlgo::sha256d));
  EXPECT_TRUE(work.block_template(lock_of(1), 1)) << "another lane is free";
  clock.set_unix_seconds(tip_time() + 600);
  auto late = work.block_template(lock_of(1), 0);
  ASSERT_TRUE(late) << late.error().message();
  // Dated at 600 and not at 599 as an uncapped lane's late block would be: a time inside the delay
  // would put the block back under the cap.
  EXPECT_EQ(late->header.time, tip_time() + 600);
  Block solved = *late;
  chain.seal(solved);
  EXPECT_TRUE(work.submit_block(solved));
}

TEST_F(WorkServiceTest, NodeWorkSourceAnswers) {
  NodeWorkSource source(work);
  EXPECT_EQ(*source.tip_id(), chain.state().tip());
  auto t = source.block_template(lock_of(1), PowAlgo::sha256d);
  ASSERT_TRUE(t);
  chain.seal(*t);
  ASSERT_TRUE(source.submit_block(*t));
  // The template was sealed in place, so its id is now that of the solved block.
  EXPECT_EQ(*source.tip_id(), t->id());
  auto next = source.block_template(lock_of(1), PowAlgo::sha256d);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->header.prev_id, t->id());
  EXPECT_EQ(source.submit_block(*t).error(), MineError::stale("block was already submitted"));
  // A found block the block check refuses comes back with its broken rule,
  // so the miner can say which one.
  Block wrong = *next;
  wrong.transactions.front().outputs.front().amount += 1;
  // The changed amount alters the coinbase, so the root is recomputed and the block solved again;
  // otherwise a stale root or missing work could be refused in place of the output rule meant
  // here.
  wrong.header.merkle_root = wrong.merkle_root();
  chain.seal(wrong);
  auto refused = source.submit_block(wrong);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().is_stale());
  EXPECT_EQ(refused.error().rule, std::optional(BlockError::bad_dev_fund_output()))
      << refused.error().message();
  // The call answers, but the optional inside is empty: this source gives no height.
  EXPECT_EQ(*source.tip_height(), std::nullopt);
  EXPECT_EQ(source.seed_hash(*t), std::nullopt);
  EXPECT_EQ(source.work_generation(), 0u);
}

// The votes a template carries: drawn voters' votes on the tip in draw
// order, at most five, rejections among the first five drawn counted, and
// only votes signed under the voter's effective key (a helper node's for a
// delegated stake), as the block check takes them.
TEST_F(WorkServiceTest, DrawnVotesInDrawOrder) {
  testing_stakes::Signer signer;
  constexpr std::uint32_t kHelper = 99;
  std::vector<StakeEntry> entries;
  // Signer numbers are i + 1, so 1 to 12 belong to the stakes and stay clear of the helper's 99.
  // Indexes 2, 5, 8 and 11 are delegated.
  for (std::uint8_t i = 0; i < 12; ++i) {
    StakeEntry e;
    e.outpoint = OutPoint{lock_of(i), i};
    e.amount = 1'000'000'000ULL * (i + 1);
    e.finality_key[0] = i;
    e.voting_key = signer.key(i + 1u);
    // Every third stake is delegated to the helper.
    e.effective_voting_key = i % 3 == 2 ? signer.key(kHelper) : e.voting_key;
    entries.push_back(e);
  }
  const StakeList snapshot = StakeList::from(entries, true);
  const Hash256 tip = chain.state().tip();
  const Hash256 seed = lock_of(0x77);
  const std::uint64_t t = 1'000;
  // Has to repeat the draw the template makes: 100 is the gap between the context's `t - 100` and
  // `t`, and integer division gives 5 + 3 = 8 voters.
  const std::vector<StakeEntry> drawn = vote::draw_voters(snapshot, seed, 5 + 100 / 30);
  // The cases below use drawn positions up to 7.
  ASSERT_GE(drawn.size(), 8u);
  // Finds the signer number behind a public key by trying each in turn. The failing path returns
  // 0u, so both returns deduce the same type.
  auto signer_of = [&](const PublicKey& key) {
    for (std::uint32_t n = 1; n <= kHelper; ++n) {
      if (signer.key(n) == key) return n;
    }
    ADD_FAILURE() << "no signer for a key";
    return 0u;
  };
  const std::uint32_t magic = chain.state().params().magic;
  auto signed_by = [&](std::size_t k, bool approve, const Hash256& block, const PublicKey& key) {
    Vote v;
    v.stake = drawn[k].outpoint;
    v.block_id = block;
    v.approve = approve;
    // Signed last, once the other fields are set, because the hash to sign is taken from the vote;
    // the chain's magic goes into it too.
    v.signature = signer.sign(signer_of(key), v.sighash(magic));
    return v;
  };
  auto vote_of = [&](std::size_t k, bool approve, const Hash256& block) {
    return signed_by(k, approve, block, drawn[k].effective_voting_key);
  };
  // The first drawn stakes delegated and not.
  std::size_t delegated = drawn.size(), own = drawn.size();
  // Walks backwards, so the last write to each variable is the lowest position of its kind. A
  // value still equal to drawn.size() means none was drawn, which the asserts below rule out.
  for (std::size_t k = drawn.size(); k-- > 0;) {
    (drawn[k].delegated() ? delegated : own) = k;
  }
  ASSERT_LT(delegated, drawn.size());
  ASSERT_LT(own, drawn.size());
  // A valid vote of an undelegated stake with one bit flipped afterwards, so the signature is the
  // sole reason to leave it out.
  Vote broken = vote_of(own, true, tip);
  broken.signature[9] ^= 1;
  struct Case {
    std::string name;
    std::vector<Vote> received;
    std::vector<std::size_t> taken;  // drawn positions
    std::uint64_t cancels;
  };
  // Rejections count by drawn position, not by place among the votes taken: in the fourth case 0,
  // 4 and 5 reject, but 5 is the sixth voter drawn, so the count is 2. For the same reason the
  // rejection at 7 in the second case counts nothing.
  const std::vector<Case> cases = {
      {"none received", {}, {}, 0},
      {"in draw order whatever the order received",
       {vote_of(3, true, tip), vote_of(0, true, tip), vote_of(7, false, tip)},
       {0, 3, 7},
       0},
      {"votes on another block are not taken",
       {vote_of(1, true, lock_of(5)), vote_of(2, true, tip)},
       {2},
       0},
      {"rejections of the first five count",
       {vote_of(0, false, tip), vote_of(4, false, tip), vote_of(5, false, tip),
        vote_of(6, true, tip)},
       {0, 4, 5, 6},
       2},
      {"at most five",
       {vote_of(0, true, tip), vote_of(1, true, tip), vote_of(2, true, tip), vote_of(3, true, tip),
        vote_of(5, true, tip), vote_of(6, true, tip), vote_of(7, true, tip)},
       {0, 1, 2, 3, 5},
       0},
      {"a delegated stake's vote under its own key is not taken, the helper's is",
       {signed_by(delegated, true, tip, drawn[delegated].voting_key), vote_of(own, true, tip)},
       {own},
       0},
      {"the helper's vote for a delegated stake",
       {vote_of(delegated, true, tip)},
       {delegated},
       0},
      {"a broken signature is not taken", {broken}, {}, 0},
  };
  for (const Case& c : cases) {
    miner::VoterContext ctx{t - 100, &snapshot, &chain.state().params(), seed, {}, c.received,
                            tip};
    auto d = miner::draw_voters(ctx, t);
    ASSERT_TRUE(d) << c.name;
    std::vector<OutPoint> got, want;
    for (const Vote& v : d->votes) got.push_back(v.stake);
    for (std::size_t k : c.taken) want.push_back(drawn[k].outpoint);
    // Compares whole lists, so votes in the wrong order fail as well as missing or extra ones.
    EXPECT_EQ(got, want) << c.name;
    EXPECT_EQ(d->cancel_count, c.cancels) << c.name;
  }
}

TEST(MinerErrorTest, Sentences) {
  EXPECT_EQ(MinerError::of(MinerError::Kind::HeightTagOverflow).message(),
            "block height no longer fits the coinbase height tag");
  EXPECT_EQ(MinerError::of(MinerError::Kind::RewardOverflow).message(), "reward total overflows");
  EXPECT_EQ(MinerError::waiting_for_votes(2, 3).message(),
            "waiting for stake votes on the latest block (2 of 3 so far)");
  EXPECT_EQ(MinerError::chain_state(ChainError::corrupt("an ancestor is missing from the index"))
                .message(),
            "could not read chain state: " +
                ChainError::corrupt("an ancestor is missing from the index").message());
  EXPECT_EQ(MinerError::lane_capped(0).message(),
            "algorithm 0 has 40 of the last 100 blocks while the cap is in force; wait, or mine "
            "another");
  EXPECT_EQ(MinerError::unsupported_algo(7).message(), "unsupported proof-of-work algorithm 7");
  // A capped lane reads the same whether the template builder or the miner's interface reports it.
  EXPECT_EQ(MinerError::lane_capped(0).message(), MineError::capped(PowAlgo::sha256d).message());
}

}  // namespace
}  // namespace solvenby

namespace solvenby {
namespace {

// The node itself hosts the staged submit and the work service: its chain
// lock is the one they take.
TEST(NodeWorkTest, NodeHostsSubmitAndTemplates) {
  node_testing::TestNode n;
  LockedMempool pool;
  Transaction tx;
  // Spends an output the fresh chain does not have, so the refusal naming input 0 shows that the
  // submission looked at this node's own coins.
  tx.inputs.push_back(TxInput{OutPoint{lock_of(1), 0}, {}});
  tx.outputs.push_back(TxOutput{1, lock_of(2), OutputKind::Payment{}});
  auto r = submit_transaction(*n.node, pool, tx);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), MempoolError::invalid(TxError::missing_input(0)));

  NoFinalityInputs inputs;
  ManualClock clock;
  // Declared after the node and the pool it refers to, so it is destroyed before them.
  WorkService work([&](const std::function<void(ChainState&)>& f) { n.node->with_chain(f); }, pool,
                   inputs, [](const Block&) { return AcceptOutcome::Connected; }, clock);
  NodeWorkSource source(work);
  const Hash256 genesis = n.node->with_chain([](ChainState& cs) { return cs.tip(); });
  EXPECT_EQ(*source.tip_id(), genesis);
  auto t = source.block_template(lock_of(3), PowAlgo::sha256d);
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(t->header.prev_id, genesis);
  // The coinbase alone: the refused transaction did not enter the pool.
  EXPECT_EQ(t->transactions.size(), 1u);
  n.node->stop();
}

}  // namespace
}  // namespace solvenby
