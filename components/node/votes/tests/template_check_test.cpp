// Templates checked by the block check before they leave the node, on a
// regtest chain where a helper node at 10 % commission carries a delegated
// stake's votes: each row hands the work service its own pending votes and
// pool, and the template it answers must pass the block check on the tip
// (proof of work left out), with what the check would refuse left out or
// dropped and said in the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "consensus/stake/voter_draw.h"
#include "node/mempool/work_service.h"
#include "node/testing/vote_chain.h"

namespace solvenby {
namespace {

using votes_test::regtest;

// The votes a row hands the template, and those the service let go.
class ListedInputs final : public FinalityInputs {
 public:
  std::vector<Vote> votes;
  std::vector<Attestation> attestations;
  std::vector<Vote> dropped;
  std::vector<Attestation> dropped_attestations;
  std::vector<Vote> tip_votes() override { return votes; }
  std::vector<Attestation> attestations_for_block(const ChainState&) override {
    return attestations;
  }
  std::vector<Evidence> evidence_for_template(const ChainState&) override { return {}; }
  void drop_vote(const Vote& v) override { dropped.push_back(v); }
  // As the pool does: the attestation is no longer handed out.
  void drop_attestation(const Attestation& a) override {
    dropped_attestations.push_back(a);
    std::erase(attestations, a);
  }
};

class TemplateCheckTest : public votes_test::VoteChain {
 protected:
  void grow_with(std::uint64_t h, Transaction tx) {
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
  }

  // A pending transaction in the pool as admission would leave it.
  static void pool_holds(LockedMempool& pool, const Transaction& tx) {
    MutexLock lock(pool.mutex);
    pool.pool.by_txid[tx.txid()] =
        MempoolEntry{tx, chain_testing::StakeChain::kFee, tx.encoded_size()};
  }
};

TEST_F(TemplateCheckTest, EveryTemplateThatLeavesPassesTheBlockCheck) {
  grow(150);
  // A helper at 10 % commission registers; staker 4 hands its stake to it.
  grow_with(176, chain->stake_of_coinbases(43, 74, 176));
  const chain_testing::StakeChain::Staker helper = chain->stakers().back();
  grow_with(200, chain->node_registration_of(helper.n, cs->active_id_at(80), 200, 1000));
  const chain_testing::StakeChain::Staker delegator = chain->stakers()[4];
  const PublicKey node_key = chain->signer().key(helper.n);
  grow_with(203, chain->delegation_tx(delegator, node_key, cs->active_id_at(81), 203));

  // On until the delegation is in force and the delegated stake is among
  // the voters of the tip.
  std::vector<StakeEntry> drawn;
  std::size_t delegated = 0;
  for (int blocks = 0; blocks < 400; ++blocks) {
    auto snapshot = cs->stake_snapshot_at(cs->tip());
    ASSERT_TRUE(snapshot) << snapshot.error().debug();
    drawn = vote::draw_voters(**snapshot, cs->block_index().at(cs->tip()).work_hash,
                              vote::kMaxBlockVotes);
    auto it = std::find_if(drawn.begin(), drawn.end(), [](const StakeEntry& e) {
      return e.delegated();
    });
    if (it != drawn.end()) {
      delegated = static_cast<std::size_t>(it - drawn.begin());
      break;
    }
    MutexLock lock(chain_mutex);
    auto r = chain->next({});
    ASSERT_TRUE(r) << "height " << cs->tip_height() + 1 << ": " << r.error().debug();
  }
  ASSERT_EQ(drawn.size(), vote::kMaxBlockVotes);
  ASSERT_TRUE(drawn[delegated].delegated()) << "the delegation never took effect";
  ASSERT_EQ(vote::signing_key(drawn[delegated]), node_key);
  set_clock_to_tip();
  const Hash256 tip = cs->tip();
  const std::uint64_t h = cs->tip_height() + 1;

  // Each drawn voter's vote as its signer makes it: the helper for the
  // delegated stake.
  auto vote_of = [&](const StakeEntry& s) {
    Vote v;
    v.stake = s.outpoint;
    v.block_id = tip;
    v.signature =
        chain->signer().sign(chain->signer_of(vote::signing_key(s)), v.sighash(regtest().magic));
    return v;
  };
  std::vector<Vote> honest;
  for (const StakeEntry& s : drawn) honest.push_back(vote_of(s));
  std::vector<Vote> by_delegator = honest;
  by_delegator[delegated] = signed_vote(drawn[delegated], tip);
  Vote broken = honest[0];
  broken.signature[7] ^= 1;
  StakeEntry stranger = drawn[1];
  stranger.outpoint.index += 9;
  const Vote on_parent = [&] {
    Vote v = honest[2];
    v.block_id = cs->block_index().at(tip).header.prev_id;
    return v;
  }();

  // Pending transactions: a delegation to a node that was never registered
  // (its record does not hold on the tip), and a payment whose signature
  // the block check refuses.
  const Transaction lost_delegation =
      chain->delegation_tx(chain->stakers()[1], chain->signer().key(77), cs->active_id_at(82), h);
  Transaction bad_payment = chain->delegation_tx(chain->stakers()[2], node_key,
                                                 cs->active_id_at(83), h);
  bad_payment.extensions.clear();
  bad_payment.inputs[0].witness = lost_delegation.inputs[0].witness;

  struct Row {
    const char* name;
    std::vector<Vote> votes;
    std::vector<Transaction> pool;
    std::vector<Vote> carried;              // draw order
    bool commission_paid;                   // the helper's output beside its delegator's
    std::vector<Hash256> dropped_from_pool;  // by the check, said in the log
  };
  std::vector<Vote> without_delegated = honest;
  without_delegated.erase(without_delegated.begin() + static_cast<std::ptrdiff_t>(delegated));
  const Row rows[] = {
      {"the helper's vote for a delegated stake, its commission paid",
       honest, {}, honest, true, {}},
      {"the delegator's own vote for a delegated stake is left out",
       by_delegator, {}, without_delegated, false, {}},
      {"votes the check would refuse are left out",
       {broken, vote_of(stranger), on_parent, honest[1], honest[3], honest[4]},
       {},
       {honest[1], honest[3], honest[4]},
       delegated == 1 || delegated >= 3,
       {}},
      {"a delegation whose record no longer holds is left out",
       honest, {lost_delegation}, honest, true, {}},
      {"a transaction the check refuses leaves the pool and the template is built again",
       honest, {bad_payment}, honest, true, {bad_payment.txid()}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LockedMempool pool;
    for (const Transaction& tx : row.pool) pool_holds(pool, tx);
    ListedInputs inputs;
    inputs.votes = row.votes;
    std::vector<std::string> log;
    WorkService work(runner, pool, inputs, [](const Block&) { return AcceptOutcome::Connected; },
                     clock);
    work.set_log([&](const std::string& line) { log.push_back(line); });

    auto block = work.block_template(Hash256{}, 0);
    ASSERT_TRUE(block) << block.error().message();
    {
      MutexLock lock(chain_mutex);
      auto checked = cs->check_template(*block, block->header.time);
      EXPECT_TRUE(checked) << checked.error().debug();
    }
    EXPECT_EQ(block->votes.size(), row.carried.size());
    EXPECT_EQ(block->votes, row.carried);
    // No pending transaction of a row gets into its block.
    EXPECT_EQ(block->transactions.size(), 1u);
    const std::vector<TxOutput>& pays = block->transactions.front().outputs;
    const bool commission =
        std::any_of(pays.begin(), pays.end(), [&](const TxOutput& o) {
          return o.lock == drawn[delegated].node_reward_lock && o.amount > 0;
        });
    EXPECT_EQ(commission, row.commission_paid);
    EXPECT_TRUE(inputs.dropped.empty());
    ASSERT_EQ(log.size(), row.dropped_from_pool.size());
    for (std::size_t i = 0; i < log.size(); ++i) {
      EXPECT_NE(log[i].find(row.dropped_from_pool[i].hex()), std::string::npos) << log[i];
      MutexLock lock(pool.mutex);
      EXPECT_FALSE(pool.pool.get_transaction(row.dropped_from_pool[i]));
    }
  }

  // Finality data the check refuses (an attestation of nothing) leaves the
  // template, which is built again without it, and the log names it; it
  // leaves its pool too, so the next template neither carries it nor needs
  // another round for it.
  {
    LockedMempool pool;
    ListedInputs inputs;
    inputs.votes = honest;
    inputs.attestations = {Attestation{}};
    std::vector<std::string> log;
    WorkService work(runner, pool, inputs, [](const Block&) { return AcceptOutcome::Connected; },
                     clock);
    work.set_log([&](const std::string& line) { log.push_back(line); });
    auto block = work.block_template(Hash256{}, 0);
    ASSERT_TRUE(block) << block.error().message();
    EXPECT_TRUE(block->attestations.empty());
    EXPECT_EQ(block->votes, honest);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("dropped an attestation of epoch 0"), std::string::npos) << log[0];
    EXPECT_EQ(inputs.dropped_attestations, std::vector<Attestation>{Attestation{}});
    auto next = work.block_template(Hash256{}, 0);
    ASSERT_TRUE(next) << next.error().message();
    EXPECT_TRUE(next->attestations.empty());
    EXPECT_EQ(log.size(), 1u) << "the refused attestation was taken again: " << log.back();
  }

  // More refused transactions than one template may drop: past its
  // rebuilds the template is an error naming the broken rule in words, in
  // the answer and the log, never work that can't be accepted; what was
  // dropped stays dropped, so the next request drops the last one and has
  // a template.
  {
    LockedMempool pool;
    std::vector<Hash256> refused;
    for (std::uint64_t i = 0; i < 17; ++i) {
      Transaction tx = bad_payment;
      tx.outputs.front().amount -= i + 1;
      pool_holds(pool, tx);
      refused.push_back(tx.txid());
    }
    ListedInputs inputs;
    inputs.votes = honest;
    std::vector<std::string> log;
    WorkService work(runner, pool, inputs, [](const Block&) { return AcceptOutcome::Connected; },
                     clock);
    work.set_log([&](const std::string& line) { log.push_back(line); });
    auto block = work.block_template(Hash256{}, 0);
    ASSERT_FALSE(block) << "a template after 17 refusals";
    ASSERT_TRUE(block.error().rule);
    const std::string rule = block.error().rule->message();
    EXPECT_FALSE(rule.empty());
    EXPECT_NE(block.error().message().find(rule), std::string::npos) << block.error().message();
    ASSERT_EQ(log.size(), 17u);
    EXPECT_NE(log.back().find("refused by the block check and nothing in it can be dropped: " +
                              rule),
              std::string::npos)
        << log.back();
    {
      MutexLock lock(pool.mutex);
      EXPECT_EQ(pool.pool.size(), 1u);
    }
    auto next = work.block_template(Hash256{}, 0);
    ASSERT_TRUE(next) << next.error().message();
    EXPECT_EQ(next->transactions.size(), 1u);
    MutexLock lock(pool.mutex);
    EXPECT_EQ(pool.pool.size(), 0u);
  }
}

}  // namespace
}  // namespace solvenby
