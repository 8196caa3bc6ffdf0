// The stake step of connected blocks on a regtest chain with real stakes,
// signed votes and BLS attestations, against the consensus functions run
// from scratch over the same blocks.
#include <gtest/gtest.h>

#include "chain/chain_state.h"
#include "chain/index/chain_lookups.h"
#include "chain/store/record_decoders.h"
#include "chain/testing/stake_chain.h"
#include "chain/testing/state_access.h"
#include "chain/testing/temp_dir.h"
#include "consensus/finality/ffg_block.h"
#include "consensus/stake/stake_epoch.h"

namespace solvenby {
namespace {

using chain_testing::move_to;
using chain_testing::StakeChain;

const NetworkParams& regtest() {
  return NetworkParams::of(Network::regtest);
}

// The active chain's branch as the finality rules ask about it.
class ActiveView final : public FfgChainView {
 public:
  ActiveView(const ChainState& cs, std::uint64_t upto) : cs_(cs), upto_(upto) {}
  std::optional<Hash256> block_id_at(std::uint64_t h) const override {
    if (h > upto_) return std::nullopt;
    return cs_.active_id_at(h);
  }
  std::optional<Hash256> draw_seed_at(std::uint64_t h) const override {
    if (h > upto_) return std::nullopt;
    return cs_.block_index().at(cs_.active_id_at(h)).work_hash;
  }

 private:
  const ChainState& cs_;
  std::uint64_t upto_;
};

// What the consensus functions give for the active chain, folded from
// genesis over the stored blocks.
struct Reference {
  std::vector<FfgState> finality;                       // after each height
  std::map<std::uint64_t, StakeRootRecord> roots;       // by period start
  std::map<std::uint64_t, StakeList> snapshots;         // by snapshot height
};

Reference fold(const ChainState& cs, const StakeChain& chain) {
  const NetworkParams& p = regtest();
  const std::uint64_t L = p.snapshot_interval;
  const std::uint64_t E = p.epoch_length;
  Reference ref;
  ffg::BlockFinality cur;
  ref.finality.push_back(cur.state);
  std::map<OutPoint, StakeEntry> stakes;
  DelegationState registry;
  std::uint64_t issued = 0;
  std::uint64_t parent_issued = 0;
  const auto governing = [&](std::uint64_t h) -> StakeList {
    auto at = stake::snapshot_height(h, p);
    if (!at) return StakeList{};
    return ref.snapshots.at(*at);
  };
  for (std::uint64_t h = 1; h <= cs.tip_height(); ++h) {
    const Hash256& id = cs.active_id_at(h);
    const Block& b = chain.block(id);
    const ActiveView view(cs, h);
    // Finality: the epoch transition, committees, the block's own step.
    FfgState at = cur.state;
    if (h % E == 0) at.process_epoch(p, h / E, view);
    CommitteeTable committees;
    for (std::uint64_t e = h / E == 0 ? 0 : h / E - 1; e <= h / E; ++e) {
      if (auto seed = ffg_state::committee_seed(p, e, view)) {
        committees.set(e, ffg_state::committees(p, at, e, *seed));
      }
    }
    // Votes on the parent, against the snapshot the fold itself built.
    const StakeList voted = governing(h - 1);
    const IndexEntry& pe = cs.block_index().at(cs.active_id_at(h - 1));
    auto verdict = vote::verify_block_votes(b.votes, cs.active_id_at(h - 1), pe.work_hash,
                                            pe.header.time, b.header.time, voted, voted.active, p);
    if (!verdict) std::abort();
    const bool cancels = *verdict == vote::kParentCancelled;
    if (cancels) {
      // The parent's transactions are taken back: its stakes and its issue.
      const Block& parent = chain.block(cs.active_id_at(h - 1));
      for (std::size_t t = 1; t < parent.transactions.size(); ++t) {
        const Hash256 txid = parent.transactions[t].txid();
        for (std::uint32_t n = 0; n < parent.transactions[t].outputs.size(); ++n) {
          stakes.erase(OutPoint{txid, n});
        }
      }
      issued -= parent_issued;
    }
    const auto changes = ffg::changes_of_block(b.transactions, true);
    ffg::BlockFinalityInput in{h, cancels, b.attestations, changes, b.evidence};
    auto next = ffg::apply_block(cur.state, cur.lists, cur.burns, p, cs.genesis_id(), in, view,
                                 committees, false);
    if (!next) std::abort();
    cur = std::move(*next);
    ref.finality.push_back(cur.state);

    // Delegation duties of the votes on the parent.
    if (voted.active) {
      stake::count_duties_light(registry, voted,
                                cs.block_index().at(cs.active_id_at(h - 1)).work_hash, b.votes);
    }
    if (h % L == 0) {
      std::vector<StakeEntry> all;
      for (const auto& [op, e] : stakes) all.push_back(e);
      if (h % p.stake_epoch == 0) {
        if (!stake::process_stake_epoch_light(registry, all, h, issued, p)) std::abort();
      }
      for (StakeEntry& e : all) e = stake::fill_delegation_fields_light(registry, e);
      const StakeList candidate = stake::voting_snapshot_light(all, h + L, p);
      std::vector<StakeEntry> voters = candidate.entries;
      if (stake::snapshot_height(h + L, p) == h) {
        AbsentCounters counters;
        for (std::uint64_t k = h - L; k < h; ++k) {
          const StakeList g = governing(k);
          vote::tally_absent(counters, g, cs.block_index().at(cs.active_id_at(k)).work_hash,
                             chain.block(cs.active_id_at(k + 1)).votes);
        }
        StakeList fresh = candidate;
        const StakeList g = governing(h - 1);
        if (g.active) {
          fresh.entries =
              vote::copy_entries(candidate.entries, vote::absent_to_drop(counters, candidate, p));
        }
        voters = fresh.entries;
        ref.snapshots[h] = fresh;
      }
      std::set<OutPoint> voting;
      for (const StakeEntry& e : voters) voting.insert(e.outpoint);
      std::vector<StakeEntry> rest;
      for (const StakeEntry& e : all)
        if (!voting.contains(e.outpoint)) rest.push_back(e);
      const auto [reg_hash, nodes] = delegation::registry_hash(registry.root());
      ref.roots[h] = stake_root::build(voters, rest, candidate.active ? 1 : 0,
                                       RegistryRecord{issued, reg_hash, nodes, at.root()});
    }
    // The block's own stakes count from the next block's step on.
    for (std::size_t t = 1; t < b.transactions.size(); ++t) {
      const Transaction& tx = b.transactions[t];
      for (const TxInput& i : tx.inputs) stakes.erase(i.prevout);
      const Hash256 txid = tx.txid();
      for (std::uint32_t n = 0; n < tx.outputs.size(); ++n) {
        if (const auto* s = tx.outputs[n].kind.get<OutputKind::Stake>()) {
          stakes.insert_or_assign(OutPoint{txid, n},
                                  StakeEntry::from_output(OutPoint{txid, n}, tx.outputs[n].amount,
                                                          tx.outputs[n].lock, *s, h));
        }
      }
    }
    const BlockUndo undo = *BlockUndo::decode_exact(**cs.store().get(ColumnFamily::Undo, id.bytes));
    issued += undo.issued;
    parent_issued = undo.issued;
  }
  return ref;
}

class BlockTransition : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = ChainState::create(dir.path() / "chain", regtest());
    ASSERT_TRUE(loaded) << loaded.error().debug();
    cs.emplace(std::move(*loaded));
    cs->set_move_hooks(chain_tip_hooks());
    chain.emplace(*cs);
  }

  // Extends the tip to `height`, staking at the heights in `stake_at`.
  void grow(std::uint64_t height, const std::set<std::uint64_t>& stake_at = {},
            std::uint64_t salt = 0, std::uint32_t silent = 0) {
    while (cs->tip_height() < height) {
      StakeChain::Options o;
      o.stake = stake_at.contains(cs->tip_height() + 1);
      o.salt = salt;
      o.silent = silent;
      auto r = chain->next(o);
      ASSERT_TRUE(r) << "height " << cs->tip_height() + 1 << ": " << r.error().debug();
    }
  }

  void empty_caches() {
    *chain_testing::ChainStateAccess::state_cache(*cs).borrow() = FinalityStateCache();
    *chain_testing::ChainStateAccess::branch_state_cache(*cs).borrow() = FinalityStateCache();
    *chain_testing::ChainStateAccess::tip_state_cache(*cs).borrow() = std::nullopt;
    chain_testing::ChainStateAccess::snapshot_cache(*cs).borrow()->clear();
  }

  // Every height's finality state, every period's stake root and every
  // snapshot of the active chain against the fold from scratch.
  void expect_matches_consensus() {
    const Reference ref = fold(*cs, *chain);
    for (std::uint64_t h = 0; h <= cs->tip_height(); ++h) {
      auto s = cs->finality_state_at(cs->active_id_at(h));
      ASSERT_TRUE(s) << s.error().debug();
      EXPECT_EQ(**s, ref.finality[h]) << "height " << h;
      auto root = cs->stake_root_record(h);
      ASSERT_TRUE(root && *root) << h;
      const std::uint64_t P = h / 10 * 10;
      const StakeRootRecord want = P == 0 ? stake_root::empty() : ref.roots.at(P);
      EXPECT_EQ(**root, want) << "height " << h;
      EXPECT_EQ(cs->block_index().at(cs->active_id_at(h)).header.stake_root,
                stake_root::root_v3(want))
          << "height " << h;
    }
    for (const auto& [at, want] : ref.snapshots) {
      auto got = cs->load_snapshot(cs->active_id_at(at), at, at);
      ASSERT_TRUE(got) << got.error().debug();
      EXPECT_EQ(**got, want) << "snapshot at " << at;
    }
  }

  chain_testing::TempDir dir;
  std::optional<ChainState> cs;
  std::optional<StakeChain> chain;
};

const std::set<std::uint64_t> kStakeHeights{110, 115, 120, 125, 130};

TEST_F(BlockTransition, StakedChainMatchesTheConsensusFoldAtEveryHeight) {
  // Staker 2 never votes once voting starts: the next snapshot leaves it out.
  grow(150, kStakeHeights);
  grow(185, {}, 0, 2);
  ASSERT_EQ(chain->stakers().size(), 5u);
  auto later = cs->load_snapshot(cs->active_id_at(160), 160, 160);
  ASSERT_TRUE(later) << later.error().debug();
  EXPECT_EQ((*later)->entries.size(), 4u);
  EXPECT_EQ((*later)->find(chain->stakers()[1].outpoint), nullptr);
  // Voting came on, votes were paid, attestations were carried.
  auto active = cs->snapshot_active_at(cs->tip());
  ASSERT_TRUE(active);
  EXPECT_TRUE(*active);
  EXPECT_FALSE(chain->block(cs->tip()).votes.empty());
  EXPECT_FALSE(chain->attested.empty());
  auto fin = cs->finality_state_at(cs->tip());
  ASSERT_TRUE(fin);
  EXPECT_TRUE((*fin)->finality_on);
  EXPECT_GT((*fin)->current_justified.epoch, 0u);
  expect_matches_consensus();
  empty_caches();
  expect_matches_consensus();
}

TEST_F(BlockTransition, ReorganisedBranchWithACancelMatchesTheFold) {
  grow(175, kStakeHeights);
  const Hash256 fork = cs->active_id_at(168);
  const std::vector<Hash256> old_branch(cs->active_ids().begin() + 169, cs->active_ids().end());
  auto back = move_to(*cs, fork);
  ASSERT_TRUE(back) << back.error().debug();
  chain->attested.clear();
  // A side branch whose second block's votes reject (and so cancel) its
  // parent, then more blocks to pass a voter period start.
  StakeChain::Options o;
  o.salt = 7;
  ASSERT_TRUE(chain->next(o));
  o.reject_parent = true;
  auto cancelling = chain->next(o);
  ASSERT_TRUE(cancelling) << cancelling.error().debug();
  const ChainTotals after = cs->totals();
  auto undo = cs->read_undo(*cancelling, FinalityScratch{});
  ASSERT_TRUE(undo);
  EXPECT_TRUE(undo->cancelled_parent);
  auto cancelled = cs->votes_on_block(cs->active_id_at(169));
  ASSERT_TRUE(cancelled) << cancelled.error().debug();
  EXPECT_TRUE(*cancelled);
  (void)after;
  grow(186, {}, 7);
  expect_matches_consensus();
  empty_caches();
  expect_matches_consensus();
  // And back to the first branch, whose records come back with it.
  auto again = move_to(*cs, old_branch.back());
  ASSERT_TRUE(again) << again.error().debug();
  empty_caches();
  expect_matches_consensus();
}

// At an epoch boundary a vote is paid or not by its validator's finality
// duty two epochs back, read from the state the epoch's processing leaves.
// The block check reads the tip's state advanced through the epoch (what a
// template reads) when the block's parent is the tip, and the parent's state
// advanced the same way when it is not, as in a reorganisation. The two
// agree: a block whose coinbase was made on the tip, leaving unpaid the votes
// of validators that missed their duty, is taken again, paying the same,
// when a reorganisation brings it back.
TEST_F(BlockTransition, UnpaidVotesAtAnEpochBoundaryAreJudgedAlikeOnTheTipAndInAReorganisation) {
  grow(160, kStakeHeights);
  const std::uint64_t E = regtest().epoch_length;
  // Two epochs without attestations: at the boundary every validator has
  // missed its duty.
  while (cs->tip_height() < 169) {
    StakeChain::Options o;
    o.attest = false;
    auto r = chain->next(o);
    ASSERT_TRUE(r) << "height " << cs->tip_height() + 1 << ": " << r.error().debug();
  }
  const Hash256 parent = cs->tip();
  const std::uint64_t h = cs->tip_height() + 1;
  ASSERT_EQ(h % E, 0u);
  auto on_tip = cs->tip_finality_state();
  ASSERT_TRUE(on_tip) << on_tip.error().debug();
  const FfgState judged_on_tip = **on_tip;

  auto boundary = chain->next({});
  ASSERT_TRUE(boundary) << boundary.error().debug();
  const Block& block = chain->block(*boundary);
  ASSERT_FALSE(block.votes.empty());
  auto undo = cs->read_undo(*boundary, FinalityScratch{});
  ASSERT_TRUE(undo && undo->reward) << "the boundary block pays no votes";
  EXPECT_LT(undo->reward->payouts.size(), block.votes.size())
      << "some votes must go unpaid for the boundary to matter";

  // The parent no longer the tip: its state, advanced through the epoch on
  // its own branch, is the tip's state of before.
  auto parent_state = cs->finality_state_at(parent);
  ASSERT_TRUE(parent_state) << parent_state.error().debug();
  FfgState judged_off_tip = **parent_state;
  judged_off_tip.process_epoch(regtest(), h / E, BranchChainView(*cs, parent, h - 1));
  EXPECT_EQ(judged_off_tip, judged_on_tip);
  for (const StakeChain::Staker& s : chain->stakers()) {
    EXPECT_EQ(judged_off_tip.missed_attestation(regtest(), h, s.outpoint),
              judged_on_tip.missed_attestation(regtest(), h, s.outpoint));
  }

  // Away to a side branch from below the parent, then back: the boundary
  // block is connected again with its parent off the tip.
  const std::optional<RewardLimits> paid = undo->reward;
  ASSERT_TRUE(move_to(*cs, cs->active_id_at(h - 2)));
  StakeChain::Options side;
  side.salt = 11;
  side.attest = false;
  ASSERT_TRUE(chain->next(side));
  ASSERT_TRUE(chain->next(side));
  empty_caches();
  auto back = move_to(*cs, *boundary);
  ASSERT_TRUE(back) << back.error().debug();
  ASSERT_EQ(cs->tip(), *boundary);
  auto again = cs->read_undo(*boundary, FinalityScratch{});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->reward, paid);
}

TEST_F(BlockTransition, DutiesWaitForTheirSlot) {
  // Epoch 35 starts at 175; committee c attests at slot 177 + c.
  grow(176, kStakeHeights);
  std::size_t with_duty = 0;
  for (const auto& s : chain->stakers()) {
    auto d = cs->attestation_duty(s.finality_key);
    ASSERT_TRUE(d) << d.error().debug();
    EXPECT_FALSE(*d);
  }
  grow(177);
  for (const auto& s : chain->stakers()) {
    auto d = cs->attestation_duty(s.finality_key);
    ASSERT_TRUE(d) << d.error().debug();
    if (!*d) continue;
    ++with_duty;
    EXPECT_EQ((*d)->committee_index, 0u);
    EXPECT_EQ((*d)->slot, 177u);
    EXPECT_EQ((*d)->target_epoch, 35u);
    EXPECT_EQ((*d)->target_block, cs->active_id_at(175));
  }
  EXPECT_GT(with_duty, 0u);
  // Validators are in the next height's key sets; an unknown key is not.
  auto keys = cs->tip_justified_keys();
  ASSERT_TRUE(keys);
  FinalityKey unknown{};
  unknown[0] = 0x80;
  for (const auto& s : chain->stakers()) {
    EXPECT_TRUE(std::binary_search((*keys)->begin(), (*keys)->end(), s.finality_key));
    auto in = cs->tip_committee_has_key(s.finality_key);
    ASSERT_TRUE(in);
    EXPECT_TRUE(*in);
  }
  auto out = cs->tip_committee_has_key(unknown);
  ASSERT_TRUE(out);
  EXPECT_FALSE(*out);
}

TEST_F(BlockTransition, FinalityVoteChecksOnSignedAttestations) {
  grow(179, kStakeHeights);  // the epoch's committees all have their slots
  chain->attested.clear();
  const std::vector<Attestation> made = chain->attestations();
  ASSERT_FALSE(made.empty());
  const Attestation& good = made.front();
  auto signers = cs->check_finality_vote(good, true);
  ASSERT_TRUE(signers) << signers.error().debug();
  ASSERT_FALSE(signers->empty());
  for (const auto& s : *signers) {
    EXPECT_TRUE(std::any_of(chain->stakers().begin(), chain->stakers().end(),
                            [&](const auto& k) { return k.finality_key == s.key; }));
  }
  struct Case {
    const char* name;
    std::function<void(Attestation&)> change;
  };
  const std::vector<Case> cases{
      {"signature over other data",
       [&](Attestation& a) {
         AttestationData other = a.data;
         other.source_epoch += 1;
         a.signature = chain->stakers()[0].finality.sign(
             ffg::vote_message(regtest(), cs->genesis_id(), other).view());
       }},
      {"no signer named",
       [](Attestation& a) { std::fill(a.aggregation_bits.begin(), a.aggregation_bits.end(), 0); }},
      {"a committee the epoch does not have", [](Attestation& a) { a.committee_index = 60; }},
      {"a target epoch without committees", [](Attestation& a) { a.data.target_epoch += 9; }},
  };
  for (const Case& c : cases) {
    Attestation a = good;
    c.change(a);
    auto r = cs->check_finality_vote(a, true);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, ChainError::Kind::Invalid) << c.name;
  }
  // Without signature verification a wrong signature is not looked at.
  Attestation unsigned_copy = good;
  unsigned_copy.signature = made.back().signature;
  if (made.size() > 1) {
    EXPECT_TRUE(cs->check_finality_vote(unsigned_copy, false));
    EXPECT_FALSE(cs->check_finality_vote(unsigned_copy, true));
  }

  // A block carrying them, stored beside the tip: the records of its checked
  // attestations name the signers; once connected, the move's records agree.
  chain->attested.clear();
  const Block side = chain->build(StakeChain::Options{});
  ASSERT_FALSE(chain->last_error);
  ASSERT_FALSE(side.attestations.empty());
  auto checked = cs->check_block_attestations(side.id());
  ASSERT_TRUE(checked) << checked.error().debug();
  EXPECT_EQ(checked->size(), side.attestations.size());
  for (const auto& r : *checked) {
    EXPECT_TRUE(std::is_sorted(r.signers.begin(), r.signers.end()));
    EXPECT_FALSE(r.signers.empty());
  }
  ASSERT_TRUE(move_to(*cs, side.id()));
  auto records = cs->finality_vote_records(side.id(), FinalityScratch{});
  ASSERT_TRUE(records) << records.error().debug();
  EXPECT_EQ(*records, *checked);
}

TEST_F(BlockTransition, BurnedKeyCannotVoteAndItsStakeIsBurned) {
  grow(179, kStakeHeights);  // the epoch's committees all have their slots
  chain->attested.clear();
  const std::vector<Attestation> made = chain->attestations();
  ASSERT_FALSE(made.empty());
  const StakeChain::Staker& bad = chain->stakers()[0];
  const Evidence ev = chain->double_vote(bad, made.front().data);
  auto choice = cs->admissible_evidence({ev, ev});
  ASSERT_TRUE(choice) << choice.error().debug();
  ASSERT_EQ(choice->admit.size(), 1u);
  EXPECT_EQ(choice->drop.size(), 1u);  // the copy burns nothing more
  // One record per staker: four fit in a block, the fifth waits.
  std::vector<Evidence> each;
  for (const auto& s : chain->stakers()) each.push_back(chain->double_vote(s, made.front().data));
  auto capped = cs->admissible_evidence(each);
  ASSERT_TRUE(capped) << capped.error().debug();
  EXPECT_EQ(capped->admit.size(), 4u);
  EXPECT_TRUE(capped->drop.empty());

  auto coin = cs->read_coin(bad.outpoint);
  ASSERT_TRUE(coin && *coin);
  StakeChain::Options o;
  o.evidence = {ev};
  o.silent = bad.n;
  auto burned_at = chain->next(o);
  ASSERT_TRUE(burned_at) << burned_at.error().debug();
  auto burned = cs->finality_key_burned(bad.finality_key);
  ASSERT_TRUE(burned);
  EXPECT_TRUE(*burned);
  auto gone = cs->read_coin(bad.outpoint);
  ASSERT_TRUE(gone);
  EXPECT_FALSE(*gone);
  auto keys = cs->tip_justified_keys();
  ASSERT_TRUE(keys);
  EXPECT_FALSE(std::binary_search((*keys)->begin(), (*keys)->end(), bad.finality_key));

  // The snapshot still draws the stake; a vote by it breaks the block.
  const Block voting = chain->build(StakeChain::Options{});
  ASSERT_FALSE(chain->last_error);
  ASSERT_TRUE(std::any_of(voting.votes.begin(), voting.votes.end(),
                          [&](const Vote& v) { return v.stake == bad.outpoint; }));
  auto refused = move_to(*cs, voting.id());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ChainError::Kind::Invalid);
  EXPECT_NE(refused.error().message().find("a vote by a burned stake"), std::string::npos)
      << refused.error().message();
}

TEST_F(BlockTransition, StakeVotesWithBadSignaturesBreakTheBlock) {
  grow(156, kStakeHeights);
  StakeChain::Options o;
  Block b = chain->build(o);
  ASSERT_FALSE(chain->last_error);
  ASSERT_FALSE(b.votes.empty());
  // The first vote signed by another staker's key.
  b.votes[0].signature = chain->signer().sign(
      chain->signer_of(chain->signer().key(chain->stakers()[0].n)) == 1 ? 2 : 1,
      b.votes[0].sighash(regtest().magic));
  StoreBatch batch;
  chain_testing::BuiltBlock built;
  built.block = b;
  built.id = b.id();
  built.entry = cs->block_index().at(b.header.prev_id);
  built.entry.header = b.header;
  built.entry.height += 1;
  built.entry.work_hash = b.header.hash();
  chain_testing::add_to_batch(batch, built, false);
  ASSERT_TRUE(chain_testing::ChainStateAccess::store(*cs).write(std::move(batch)));
  chain_testing::ChainStateAccess::block_index(*cs).insert_or_assign(built.id, built.entry);
  auto r = move_to(*cs, built.id);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ChainError::Kind::Invalid);
}

TEST_F(BlockTransition, StatePagesServeThePeriodsStakeRoot) {
  grow(176, kStakeHeights);
  // The empty state's page is built in memory; it has no second page.
  const Hash256 empty = stake_root::root_v3(stake_root::empty());
  auto first = cs->stake_chunk(empty, 0);
  ASSERT_TRUE(first && *first);
  EXPECT_TRUE((*first)->last);
  ASSERT_TRUE((*first)->snapshot);
  EXPECT_EQ((*first)->snapshot->stake_root, stake_root::empty());
  auto second = cs->stake_chunk(empty, 1);
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);

  auto record = cs->stake_root_record(cs->tip_height());
  ASSERT_TRUE(record && *record);
  const Hash256 root = stake_root::root_v3(**record);
  auto page = cs->stake_chunk(root, 0);
  ASSERT_TRUE(page) << page.error().debug();
  ASSERT_TRUE(*page);
  EXPECT_TRUE((*page)->last);
  EXPECT_EQ((*page)->voting_stakes.size() + (*page)->other_stakes.size(),
            (**record).voting_count + (**record).rest_count);
  std::vector<WeightedLeaf> leaves;
  for (const StakeEntry& e : (*page)->voting_stakes) leaves.push_back(stake_root::weighted_leaf(e));
  auto tree = stake_root::node_hash(leaves);
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->hash, (**record).voting_root);
  auto snap = cs->finality_snapshot_of_root(root);
  ASSERT_TRUE(snap && *snap);
  EXPECT_EQ((*snap)->stake_root, **record);
  EXPECT_EQ(FfgState::state_hash((*snap)->checkpoints, (*snap)->ffg_chunk_roots),
            (**record).registry.finality_root);
  // The stored page decodes to what was written, byte for byte.
  EXPECT_EQ(FinalitySnapshot(**snap), *(*page)->snapshot);
  Hash256 unknown = root;
  unknown.bytes[0] ^= 1;
  auto none = cs->stake_chunk(unknown, 0);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST_F(BlockTransition, PendingRecordsFailWithTheirDescendants) {
  grow(152, kStakeHeights);
  const auto tx_with = [](std::uint8_t salt, std::optional<ExtensionEntry> ext,
                          std::optional<Hash256> spends) {
    Transaction tx;
    tx.lock_time = salt;
    tx.inputs.push_back(TxInput{OutPoint{spends.value_or(Hash256{}), 0}, {}});
    if (!spends) tx.inputs[0].prevout.txid.bytes.fill(salt);
    tx.outputs.push_back(TxOutput{1000, Hash256{}, OutputKind::Payment{}});
    if (ext) tx.extensions.push_back(*ext);
    return tx;
  };
  const Transaction plain = tx_with(1, std::nullopt, std::nullopt);
  const Transaction broken = tx_with(2, ExtensionEntry{2, Bytes{0xff, 0xff}}, std::nullopt);
  const Transaction child = tx_with(3, std::nullopt, broken.txid());
  const Transaction other = tx_with(4, std::nullopt, plain.txid());
  const auto votes = chain->votes_on(cs->tip(), cs->block_index().at(cs->tip()), false);
  const std::uint64_t time = cs->block_index().at(cs->tip()).header.time + 60;

  auto none = cs->failing_pending_records(votes, time, std::vector<Transaction>{plain, other});
  ASSERT_TRUE(none) << none.error().debug();
  EXPECT_TRUE(none->empty());
  auto failing =
      cs->failing_pending_records(votes, time, std::vector<Transaction>{plain, broken, child, other});
  ASSERT_TRUE(failing) << failing.error().debug();
  EXPECT_EQ(*failing, (std::set<Hash256>{broken.txid(), child.txid()}));

  // A signed registration of a node without the minimum self stake passes
  // the pooled check (which has no self-stake minimum) but fails the
  // block's registry rules here, and takes its child with it.
  const Transaction reg = chain->node_registration(cs->active_id_at(40), cs->tip_height() + 1);
  const Transaction reg_child = tx_with(5, std::nullopt, reg.txid());
  auto held = cs->delegation_state_with(reg);
  ASSERT_TRUE(held) << held.error().debug();
  EXPECT_TRUE(*held);
  auto refused =
      cs->failing_pending_records(votes, time, std::vector<Transaction>{reg, reg_child, plain});
  ASSERT_TRUE(refused) << refused.error().debug();
  EXPECT_EQ(*refused, (std::set<Hash256>{reg.txid(), reg_child.txid()}));
}

// A registration's self stake is held against the minimum in force by the
// block rules: a staker's key carrying exactly the minimum registers, one
// unit less is refused. The pooled check has no minimum and holds both; the
// mempool's admission runs the block rules right after it, so the two paths
// end with the same verdict.
TEST_F(BlockTransition, RegistrationNeedsTheMinimumSelfStakeExactly) {
  grow(235, kStakeHeights);
  auto state = cs->load_delegation_state();
  ASSERT_TRUE(state) << state.error().debug();
  const std::uint64_t minimum = state->totals().min_self_stake;

  struct Case {
    std::uint64_t first, last;  // coinbases that fund the stake
    std::uint64_t amount;
    std::uint64_t from;  // the coinbase paying the registration
    bool registers;
  };
  const std::vector<Case> cases{
      {45, 85, minimum, 41, true},
      {86, 126, minimum - 1, 42, false},
  };
  std::vector<std::pair<StakeChain::Staker, const Case*>> staked;
  for (const Case& c : cases) {
    auto tx = chain->stake_of_coinbases_exactly(c.first, c.last, c.amount, cs->tip_height() + 1);
    ASSERT_TRUE(tx) << "coinbases " << c.first << " to " << c.last << " hold too little";
    StakeChain::Options o;
    o.extra.push_back(*tx);
    o.extra_fees = StakeChain::kFee;
    auto r = chain->next(o);
    ASSERT_TRUE(r) << r.error().debug();
    staked.push_back({chain->stakers().back(), &c});
  }
  grow(cs->tip_height() + 2);

  const auto votes = chain->votes_on(cs->tip(), cs->block_index().at(cs->tip()), false);
  const std::uint64_t time = cs->block_index().at(cs->tip()).header.time + 60;
  for (const auto& [staker, c] : staked) {
    const Transaction reg =
        chain->node_registration_of(staker.n, cs->active_id_at(c->from), cs->tip_height() + 1);
    auto held = cs->delegation_state_with(reg);
    ASSERT_TRUE(held) << held.error().debug();
    EXPECT_TRUE(*held) << c->amount;
    auto failing = cs->failing_pending_records(votes, time, std::vector<Transaction>{reg});
    ASSERT_TRUE(failing) << failing.error().debug();
    EXPECT_EQ(failing->empty(), c->registers) << "self stake " << c->amount;
  }
}

TEST_F(BlockTransition, TemplateRootsFollowThePeriod) {
  grow(158, kStakeHeights);
  // Inside a period the template carries its first block's stored root.
  StakeChain::Options o;
  const Block inside = chain->build(o);
  ASSERT_FALSE(chain->last_error);
  auto at_start = cs->stake_root_record(150);
  ASSERT_TRUE(at_start && *at_start);
  EXPECT_EQ(inside.header.stake_root, stake_root::root_v3(**at_start));
  grow(159);
  // At a period start the root is computed from the template: connecting
  // it stores the record the template hashed to.
  const Block start = chain->build(o);
  ASSERT_FALSE(chain->last_error);
  ASSERT_TRUE(move_to(*cs, start.id()));
  auto stored = cs->stake_root_record(160);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ(start.header.stake_root, stake_root::root_v3(**stored));
  EXPECT_NE(**stored, **at_start);
}

TEST(StakeChunkHeights, TheWindowOfKeptStatePages) {
  struct Case {
    Network net;
    std::uint64_t tip;
    std::uint64_t first, last, count;
  };
  // Mainnet keeps 1151 blocks back (unlock delay 1440 less two periods and
  // one); regtest 10.
  const std::vector<Case> cases{
      {Network::mainnet, 10'000, 8'784, 9'936, 9},
      {Network::mainnet, 100, 0, 0, 1},
      {Network::regtest, 175, 160, 170, 2},
      {Network::regtest, 9, 0, 0, 1},
  };
  for (const Case& c : cases) {
    const auto h = ChainState::stake_chunk_heights(c.tip, NetworkParams::of(c.net));
    ASSERT_EQ(h.size(), c.count) << c.tip;
    EXPECT_EQ(h.front(), c.first) << c.tip;
    EXPECT_EQ(h.back(), c.last) << c.tip;
  }
}

}  // namespace
}  // namespace solvenby
