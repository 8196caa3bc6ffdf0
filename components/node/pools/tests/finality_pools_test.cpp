// The pools joined to a chain, with real BLS keys: conflicting votes seen
// from two peers become evidence that the consensus check accepts and that
// a block template carries; peer evidence; the refresh; the vote path into
// the attestation pool and the aggregates for a block; many threads at once.
#include "node/pools/finality_pools.h"

#include <gtest/gtest.h>

#include <thread>

#include "chain/chain_state.h"
#include "chain/testing/temp_dir.h"
#include "node/testing/finality_fixture.h"

namespace solvenby {
namespace {

using ffg_test::hash_of;
using pools_test::FinalityWorld;
using pools_test::regtest;

class FinalityPoolsTest : public ::testing::Test {
 protected:
  FinalityPoolsTest() : pools_(regtest(), world_.genesis_id()) {}

  AttestationData vote_data(std::uint64_t source, std::uint64_t target, std::uint8_t block) const {
    AttestationData d;
    d.slot = target * 5 + 2;
    d.source_epoch = source;
    d.target_epoch = target;
    d.target_block = hash_of(block);
    return d;
  }

  FinalityWorld world_;
  FinalityPools pools_;
};

TEST_F(FinalityPoolsTest, ConflictingVotesFromTwoPeersReachATemplate) {
  const FinalityTip tip = FinalityTip::read(world_);
  ASSERT_EQ(tip.floor, EpochFloor{0});
  ASSERT_TRUE(tip.is_validator(world_.key(0)));

  struct Case {
    const char* name;
    std::uint32_t validator;
    AttestationData first, second;
  };
  const Case cases[] = {
      {"double vote", 0, vote_data(1, 2, 1), vote_data(1, 2, 2)},
      {"surround vote", 1, vote_data(1, 2, 3), vote_data(0, 3, 4)},
  };
  std::vector<Evidence> found;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Peer one's vote is news; peer two's conflicts with it.
    const IndexedVote v1 = world_.indexed(c.validator, c.first);
    const IndexedVote v2 = world_.indexed(c.validator, c.second);
    EXPECT_FALSE(pools_.evidence_knows(world_.key(c.validator), c.first, tip));
    auto one = pools_.observe_votes(v1, tip);
    EXPECT_TRUE(one.logged);
    EXPECT_TRUE(one.verified.empty());
    EXPECT_TRUE(pools_.evidence_knows(world_.key(c.validator), c.first, tip));
    auto two = pools_.observe_votes(v2, tip);
    ASSERT_EQ(two.verified.size(), 1u);
    const Evidence& e = two.verified[0];
    // The record passes the consensus checks with its signatures verified.
    EXPECT_TRUE(ffg::check_attestations({}, std::span<const Evidence>(&e, 1), 0, regtest()));
    const EvidenceCheck check =
        evidence::check_record(regtest(), world_.genesis_id(), *tip.state, tip.chain_length, e);
    EXPECT_EQ(check, (EvidenceCheck{EvidenceCheck::Verified{{{world_.key(c.validator), 100}}}}));
    // Once ranked, the same conflict from a third peer is nothing new.
    EXPECT_TRUE(pools_.evidence_knows(world_.key(c.validator), c.second, tip));
    found.push_back(e);
  }
  EXPECT_EQ(found[1].vote1.data, vote_data(0, 3, 4));  // the surrounding vote first

  const std::vector<Evidence> chosen = pools_.evidence_for_template(world_);
  ASSERT_EQ(chosen.size(), 2u);
  for (const Evidence& e : found) {
    EXPECT_NE(std::find(chosen.begin(), chosen.end(), e), chosen.end());
  }
  EXPECT_EQ(pools_.evidence_for_peers(tip).size(), 2u);
}

TEST_F(FinalityPoolsTest, TemplateDropsWhatTheChainRefuses) {
  const FinalityTip tip = FinalityTip::read(world_);
  // Ranked evidence whose second signature is wrong: the chain refuses it
  // and the entry loses its rank.
  Evidence bad{world_.indexed(2, vote_data(1, 2, 1)), world_.indexed(2, vote_data(1, 2, 2)), {}};
  bad.vote2.signature = bad.vote1.signature;
  pools_.with_evidence([&](EvidencePool& pool) {
    pool.insert_evidence(bad, {EvidenceCheck::Verified{{{world_.key(2), 100}}}}, tip.floor,
                         tip.validator_test());
  });
  EXPECT_TRUE(pools_.evidence_for_template(world_).empty());
  pools_.with_evidence([&](EvidencePool& pool) {
    EXPECT_EQ(pool.primary().at(world_.key(2)).weight, 0u);
    EXPECT_EQ(pool.primary().at(world_.key(2)).last_check->tip, world_.tip_id());
  });
  // The refresh at the same tip does not send it again.
  pools_.refresh(tip, false);
  pools_.with_evidence([&](EvidencePool& pool) {
    EXPECT_FALSE(pool.primary().at(world_.key(2)).check_round);
  });
  // Checked by consensus itself, it fails.
  EXPECT_EQ(evidence::check_record(regtest(), world_.genesis_id(), *tip.state, tip.chain_length, bad)
                .tag(),
            1);
}

TEST_F(FinalityPoolsTest, PeerEvidenceAndRefresh) {
  const FinalityTip tip = FinalityTip::read(world_);
  const Evidence good{world_.indexed(3, vote_data(1, 2, 1)), world_.indexed(3, vote_data(1, 2, 2)),
                      {}};
  EXPECT_TRUE(pools_.handle_evidence(good, tip));
  EXPECT_FALSE(pools_.handle_evidence(good, tip));  // every key covered now

  Evidence forged = good;
  forged.vote1.keys = {world_.key(4)};
  forged.vote2.keys = {world_.key(4)};
  EXPECT_FALSE(pools_.handle_evidence(forged, tip));  // signatures are not the key's

  FinalityTip off = tip;
  off.floor.reset();
  EXPECT_FALSE(pools_.handle_evidence(
      Evidence{world_.indexed(5, vote_data(1, 2, 1)), world_.indexed(5, vote_data(1, 2, 2)), {}},
      off));
  FinalityTip outsider = tip;
  outsider.committee = std::make_shared<const std::set<FinalityKey>>();
  EXPECT_FALSE(pools_.handle_evidence(
      Evidence{world_.indexed(5, vote_data(1, 2, 1)), world_.indexed(5, vote_data(1, 2, 2)), {}},
      outsider));

  // Unchecked evidence waits in reserve; the refresh checks it and ranks it.
  const Evidence later{world_.indexed(6, vote_data(1, 2, 1)), world_.indexed(6, vote_data(1, 2, 2)),
                       {}};
  pools_.with_evidence([&](EvidencePool& pool) {
    EXPECT_TRUE(pool.insert_evidence(later, {EvidenceCheck::Unchecked{}}, tip.floor,
                                     tip.validator_test()));
  });
  pools_.refresh(tip, false);
  pools_.with_evidence([&](EvidencePool& pool) {
    ASSERT_TRUE(pool.primary().contains(world_.key(6)));
    EXPECT_EQ(pool.primary().at(world_.key(6)).weight, 100u);
    EXPECT_FALSE(pool.reserve().contains(world_.key(6)));
  });
  EXPECT_EQ(pools_.evidence_for_template(world_).size(), 2u);
}

TEST_F(FinalityPoolsTest, VotePathAndAggregatesForABlock) {
  auto check = [&](const Attestation& a) { return world_.counting_signer(a); };
  std::vector<Attestation> sent;
  for (std::uint32_t index : {0u, 1u}) {
    for (std::uint32_t pos = 0; pos < world_.committees[index].size(); ++pos) {
      const Attestation v = world_.single_vote(index, pos);
      EXPECT_EQ(pools_.handle_vote(v, std::nullopt, check), FinalityPools::VoteResult::Added);
      sent.push_back(v);
    }
  }
  EXPECT_EQ(pools_.handle_vote(sent[0], std::nullopt, check), FinalityPools::VoteResult::Known);
  Attestation two_bits = sent[0];
  two_bits.aggregation_bits[0] |= 0x02;
  EXPECT_EQ(pools_.handle_vote(two_bits, std::nullopt, check), FinalityPools::VoteResult::Ignored);
  Attestation long_bits = sent[0];
  long_bits.aggregation_bits.resize(8193);
  EXPECT_EQ(pools_.handle_vote(long_bits, std::nullopt, check), FinalityPools::VoteResult::Ignored);

  // A vote that does not count, signed by the key it comes with, is only
  // recorded as seen; signed by another key it is dropped.
  Attestation stray = world_.single_vote(0, 1, vote_data(0, 3, 9));
  const FinalityKey signer = world_.key(world_.committees[0][1]);
  EXPECT_EQ(pools_.handle_vote(stray, signer, check), FinalityPools::VoteResult::SlashingOnly);
  EXPECT_EQ(pools_.handle_vote(stray, world_.key(0), check), FinalityPools::VoteResult::Ignored);
  EXPECT_EQ(pools_.lookup_finality_key(signer).size(), 2u);

  const std::vector<Attestation> chosen = pools_.attestations_for_block(world_);
  ASSERT_EQ(chosen.size(), 2u);
  for (const Attestation& a : chosen) {
    auto signers = world_.check(a);
    ASSERT_TRUE(signers) << signers.error().text;
    EXPECT_EQ(*signers, world_.committees[a.committee_index]);
  }

  // Rebroadcast: every pooled vote once, rotated.
  class Fixed : public RandomSource {
   public:
    bool fill(std::span<std::uint8_t> out) const override {
      std::fill(out.begin(), out.end(), 0);
      out.back() = 3;
      return true;
    }
  } fixed;
  const auto votes = pools_.votes_for_rebroadcast(fixed);
  ASSERT_EQ(votes.size(), sent.size());
  EXPECT_EQ(votes[0].first, sent[3]);
  EXPECT_EQ(votes.back().first, sent[2]);

  // A block carrying committee 0's aggregate takes its votes out.
  std::vector<FinalityKey> keys;
  for (std::uint32_t v : world_.committees[0]) keys.push_back(world_.key(v));
  pools_.block_connected({{chosen[0], keys}}, FinalityWorld::kEpoch);
  const auto rest = pools_.attestations_for_block(world_);
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].committee_index, 1u);
}

// An aggregate a template's check refused: the votes it names leave the
// pool and are held if offered again, until the next block; a vote that
// came after the template was built is not among them and stays.
TEST_F(FinalityPoolsTest, ARefusedAggregateLeavesThePoolUntilTheNextBlock) {
  auto check = [&](const Attestation& a) { return world_.counting_signer(a); };
  std::vector<Attestation> committee0;
  for (std::uint32_t index : {0u, 1u}) {
    for (std::uint32_t pos = 0; pos + 1 < world_.committees[index].size(); ++pos) {
      const Attestation v = world_.single_vote(index, pos);
      ASSERT_EQ(pools_.handle_vote(v, std::nullopt, check), FinalityPools::VoteResult::Added);
      if (index == 0) committee0.push_back(v);
    }
  }
  const std::vector<Attestation> chosen = pools_.attestations_for_block(world_);
  ASSERT_EQ(chosen.size(), 2u);
  ASSERT_EQ(chosen[0].committee_index, 0u);
  const std::uint32_t last = static_cast<std::uint32_t>(world_.committees[0].size() - 1);
  const Attestation late = world_.single_vote(0, last);
  ASSERT_EQ(pools_.handle_vote(late, std::nullopt, check), FinalityPools::VoteResult::Added);

  pools_.drop_attestation(chosen[0]);
  for (const Attestation& v : committee0)
    EXPECT_EQ(pools_.handle_vote(v, std::nullopt, check), FinalityPools::VoteResult::Known);
  std::vector<Attestation> next = pools_.attestations_for_block(world_);
  ASSERT_EQ(next.size(), 2u);
  EXPECT_EQ(next[0].committee_index, 0u);
  EXPECT_EQ(next[0].aggregation_bits, late.aggregation_bits) << "only the late vote is left";
  EXPECT_EQ(next[1], chosen[1]);

  pools_.block_connected({}, FinalityWorld::kEpoch);
  for (const Attestation& v : committee0)
    EXPECT_EQ(pools_.handle_vote(v, std::nullopt, check), FinalityPools::VoteResult::Added);
  next = pools_.attestations_for_block(world_);
  ASSERT_EQ(next.size(), 2u);
  auto signers = world_.check(next[0]);
  ASSERT_TRUE(signers) << signers.error().text;
  EXPECT_EQ(*signers, world_.committees[0]);
}

// Connection threads at once: peers' votes, peer evidence, refreshes and
// template selections. The pools stay consistent and find every conflict.
TEST_F(FinalityPoolsTest, ManyThreads) {
  const FinalityTip tip = FinalityTip::read(world_);
  std::vector<IndexedVote> votes;
  for (std::uint32_t v = 0; v < 12; ++v) {
    votes.push_back(world_.indexed(v, vote_data(1, 2, 1)));
    votes.push_back(world_.indexed(v, vote_data(1, 2, 2)));
  }
  std::vector<Attestation> singles;
  for (std::uint32_t pos = 0; pos < world_.committees[0].size(); ++pos) {
    singles.push_back(world_.single_vote(0, pos));
  }
  auto check = [&](const Attestation& a) { return world_.counting_signer(a); };
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = 0; i < votes.size(); ++i) {
        pools_.observe_votes(votes[(i + 7 * t) % votes.size()], tip);
        pools_.handle_vote(singles[(i + t) % singles.size()], std::nullopt, check);
        if (i % 5 == t) pools_.refresh(tip, t == 0);
        if (i % 7 == t) pools_.evidence_for_template(world_);
        if (i % 6 == t) pools_.attestations_for_block(world_);
      }
    });
  }
  for (auto& th : threads) th.join();
  pools_.with_evidence([&](EvidencePool& pool) {
    EXPECT_EQ(pool.primary().size(), 12u);
    for (const auto& [k, e] : pool.primary()) {
      EXPECT_TRUE(pool.primary_rank().contains(EvidencePool::Rank{e.weight, e.epoch, k}));
    }
  });
  pools_.with_attestations(
      [&](AttestationPool& pool) { EXPECT_EQ(pool.vote_count(), singles.size()); });
}

// Over a real chain state whose finality has not switched on: there is no
// floor, so conflicts wait in pending and nothing reaches a template.
TEST(ChainStateFinality, BeforeFinalitySwitchesOn) {
  chain_testing::TempDir dir;
  auto chain = ChainState::create(dir / "chain", regtest());
  ASSERT_TRUE(chain) << chain.error().message();
  const ChainStateFinality view(*chain);
  EXPECT_EQ(view.chain_length(), 1u);
  EXPECT_EQ(view.genesis_id(), chain->genesis_id());
  const FinalityTip tip = FinalityTip::read(view);
  ASSERT_TRUE(tip.state);
  EXPECT_FALSE(tip.floor);

  const FinalityWorld world;  // its keys and signatures
  FinalityPools pools(regtest(), view.genesis_id());
  AttestationData a = world.duty(0), b = world.duty(0);
  b.target_block = hash_of(3);
  EXPECT_TRUE(pools.observe_votes(world.indexed(0, a), tip).verified.empty());
  EXPECT_TRUE(pools.observe_votes(world.indexed(0, b), tip).verified.empty());
  pools.with_evidence([&](EvidencePool& pool) { EXPECT_EQ(pool.pending().size(), 1u); });
  pools.refresh(tip, true);
  EXPECT_TRUE(pools.evidence_for_template(view).empty());
  EXPECT_TRUE(pools.evidence_for_peers(tip).empty());

  const Attestation v = world.single_vote(0, 0);
  pools.with_attestations([&](AttestationPool& pool) {
    pool.add_vote(v, world.key(0), 0, 8 * v.aggregation_bits.size());
  });
  EXPECT_TRUE(pools.attestations_for_block(view).empty());  // the chain refuses it
}

}  // namespace
}  // namespace solvenby
