/*
 * Checks the finality state that ChainState derives for a block against an independent fold of the
 * same blocks. Tests build branches with MoveChain, connect them, write a chosen record straight
 * into the store and empty the caches, so that the next query has to start from that record. The
 * expected states come from replay, which uses only the consensus step and an IndexView over the
 * block index. Regtest epochs are five blocks long, so records sit at heights divisible by 5 and
 * states in between are folded from them. Later tests cover the final height and the selection of
 * evidence and votes.
 */
#include <gtest/gtest.h>

#include "chain/chain_state.h"
#include "chain/finality/attestation_select.h"
#include "chain/store/ffg_record.h"
#include "chain/testing/move_chain.h"
#include "chain/testing/state_access.h"
#include "chain/testing/temp_dir.h"
#include "consensus/finality/ffg_block.h"

namespace solvenby {
namespace {

using chain_testing::move_to;
using chain_testing::MoveChain;

const NetworkParams& regtest() {
  return NetworkParams::of(Network::regtest);
}

// The first byte is fixed and the others repeat `b`, so keys compare in the order of `b`:
// key_of(3) sorts before key_of(7). The tests on sorted and ascending keys rely on this.
FinalityKey key_of(std::uint8_t b) {
  FinalityKey k{};
  k.fill(b);
  k[0] = 0x80;
  return k;
}

// The branch through `tip`, read from the index alone.
class IndexView final : public FfgChainView {
 public:
  // Walks from the tip back through prev_id and inserts at the front, so that index and height
  // agree: ids_[0] is genesis, and a tip at height 23 gives 24 ids.
  IndexView(const ChainState& cs, const Hash256& tip) {
    Hash256 cur = tip;
    while (true) {
      const IndexEntry& e = cs.block_index().at(cur);
      ids_.insert(ids_.begin(), cur);
      seeds_.insert(seeds_.begin(), e.work_hash);
      if (e.height == 0) break;
      cur = e.header.prev_id;
    }
  }
  // A height past this branch's tip gives nullopt, even if another branch has a block there.
  std::optional<Hash256> block_id_at(std::uint64_t h) const override {
    if (h >= ids_.size()) return std::nullopt;
    return ids_[h];
  }
  std::optional<Hash256> draw_seed_at(std::uint64_t h) const override {
    if (h >= seeds_.size()) return std::nullopt;
    return seeds_[h];
  }
  const std::vector<Hash256>& ids() const { return ids_; }

 private:
  std::vector<Hash256> ids_;
  std::vector<Hash256> seeds_;
};

// A state with stakes that the epoch transitions activate, so replays have
// something to change.
ffg::BlockFinality staked_state() {
  ffg::BlockFinality out;
  std::vector<ffg::FfgChange> deposits;
  for (std::uint8_t i = 1; i <= 4; ++i) {
    deposits.push_back(
        {ffg::FfgChange::Deposit{OutPoint{Hash256{{i}}, i}, 1'000'000u * i, key_of(i)}});
  }
  // Height 5 is where the tests plant this result as a record. The call changes out.state in place
  // and returns the matching lists, so the two belong together.
  auto lists = out.state.spend_stakes(regtest(), 5, deposits);
  // ASSERT macros need a function returning void, so a broken setup aborts here instead.
  if (!lists) std::abort();
  out.lists = *lists;
  return out;
}

// The states along the branch through `tip`, folded by the consensus step
// alone from `base` at height `from` (genesis when `from` is 0).
std::vector<FfgState> replay(const ChainState& cs, const MoveChain& chain, const Hash256& tip,
                             std::uint64_t from, const ffg::BlockFinality& base) {
  IndexView view(cs, tip);
  // Slots below `from` stay default states and only keep index equal to height. With `from` at 5,
  // entries 0 to 4 are filler, so comparisons have to begin at 5.
  std::vector<FfgState> out(from + 1);
  out[from] = base.state;
  // The next step needs the lists and burns of the block before as well as its state, so the whole
  // result is carried along while `out` keeps the state alone.
  ffg::BlockFinality cur = base;
  const CommitteeTable none;
  // `base` already includes the block at `from`, so folding starts one above it.
  for (std::uint64_t h = from + 1; h < view.ids().size(); ++h) {
    const Block& b = chain.block(view.ids()[h]);
    const auto changes = ffg::changes_of_block(b.transactions, true);
    ffg::BlockFinalityInput in{h, false, b.attestations, changes, b.evidence};
    auto next = ffg::apply_block(cur.state, cur.lists, cur.burns, regtest(), cs.genesis_id(), in,
                                 view, none, false);
    if (!next) std::abort();
    cur = std::move(*next);
    out.push_back(cur.state);
  }
  return out;
}

class FinalityTracking : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = ChainState::create(dir.path() / "chain", regtest());
    ASSERT_TRUE(loaded) << loaded.error().debug();
    cs.emplace(std::move(*loaded));
    // Set before a block is connected, so that tip moves run the finality step of the state under
    // test.
    chain_testing::ChainStateAccess::hooks(*cs).stake_step =
        [](const ChainState& s, StakeStepInput& in) { return s.finality_stake_step(in); };
    chain.emplace(*cs);
  }

  // Connects `ids` one block at a time.
  void connect_each(const std::vector<Hash256>& ids) {
    // A failed ASSERT leaves only this helper; the calling test goes on and fails at its own
    // checks.
    for (const Hash256& id : ids) {
      auto r = move_to(*cs, id);
      ASSERT_TRUE(r) << r.error().debug();
    }
  }

  // put_record writes past the caches, so a state cached while connecting could still answer for
  // the old record. Call this after planting a record, to make the next query read the store.
  void empty_caches() {
    *chain_testing::ChainStateAccess::state_cache(*cs).borrow() = FinalityStateCache();
    *chain_testing::ChainStateAccess::branch_state_cache(*cs).borrow() = FinalityStateCache();
    *chain_testing::ChainStateAccess::tip_state_cache(*cs).borrow() = std::nullopt;
  }

  // Overwrites the stored "ffg:" record of `id`.
  void put_record(const Hash256& id, const ffg::BlockFinality& f) {
    StoreBatch b;
    b.put(ColumnFamily::Meta, meta_key::ffg(id), FfgRecord{f.state, f.lists, f.burns}.encode());
    ASSERT_TRUE(chain_testing::ChainStateAccess::store(*cs).write(std::move(b)));
  }

  // Gives nullopt when the block has no record. The outer dereference takes for granted that the
  // read itself succeeded.
  std::optional<Bytes> stored_record(const Hash256& id) {
    return *cs->store().get(ColumnFamily::Meta, meta_key::ffg(id));
  }

  void expect_states(const Hash256& tip, const std::vector<FfgState>& want) {
    IndexView view(*cs, tip);
    ASSERT_EQ(view.ids().size(), want.size());
    for (std::uint64_t h = 0; h < want.size(); ++h) {
      auto got = cs->finality_state_at(view.ids()[h]);
      ASSERT_TRUE(got) << got.error().debug();
      EXPECT_EQ(**got, want[h]) << "height " << h;
    }
  }

  const Hash256& genesis() const { return cs->genesis_id(); }

  // Members are destroyed in reverse order: the chain goes before the state it was built on, and
  // the state before the directory that holds its store.
  chain_testing::TempDir dir;
  std::optional<ChainState> cs;
  std::optional<MoveChain> chain;
};

TEST_F(FinalityTracking, BlockByBlockMatchesReplayWithAndWithoutCaches) {
  auto first = chain->extend(genesis(), 5, 1);
  connect_each(first);
  // From here on the chain carries stakes: the record at height 5 holds them.
  const ffg::BlockFinality base = staked_state();
  put_record(first.back(), base);
  empty_caches();
  auto rest = chain->extend(first.back(), 18, 1);
  connect_each(rest);
  const auto want = replay(*cs, *chain, cs->tip(), 5, base);
  // 5 + 18 blocks put the tip at 23, and genesis makes it 24 states.
  ASSERT_EQ(want.size(), 24u);
  EXPECT_NE(want[23], base.state);  // epoch transitions changed something

  // This pass runs with whatever the caches kept from connecting; the one further down repeats the
  // queries after emptying them.
  for (std::uint64_t h = 5; h <= 23; ++h) {
    SCOPED_TRACE(h);
    auto got = cs->finality_state_at(cs->active_id_at(h));
    ASSERT_TRUE(got) << got.error().debug();
    EXPECT_EQ(**got, want[h]);
    auto rec = stored_record(cs->active_id_at(h));
    // Between 5 and 23 only heights 5, 10, 15 and 20 have a record, and it holds the state after
    // its own block.
    EXPECT_EQ(rec.has_value(), h % 5 == 0);
    if (rec) {
      auto decoded = FfgRecord::decode_exact(*rec);
      ASSERT_TRUE(decoded);
      EXPECT_EQ(decoded->state, want[h]);
    }
  }
  empty_caches();
  // Starting at the tip with empty caches, height 23 has to be folded from the record at 20
  // through blocks 21 to 23. The unsigned counter ends at 4, so it can't wrap.
  for (std::uint64_t h = 23; h >= 5; --h) {
    auto got = cs->finality_state_at(cs->active_id_at(h));
    ASSERT_TRUE(got) << got.error().debug();
    EXPECT_EQ(**got, want[h]) << h;
  }
  // The committed tip's state went into the cache.
  EXPECT_TRUE(chain_testing::ChainStateAccess::state_cache(*cs).borrow()->entry(cs->tip()));
}

TEST_F(FinalityTracking, CacheStaysBoundedAndNeverChangesAnAnswer) {
  auto first = chain->extend(genesis(), 5, 1);
  connect_each(first);
  const ffg::BlockFinality base = staked_state();
  put_record(first.back(), base);
  empty_caches();
  connect_each(chain->extend(first.back(), 140, 1));
  const auto want = replay(*cs, *chain, cs->tip(), 5, base);
  // The tip is at 145, so 141 heights are queried, enough to overfill the cache.
  for (std::uint64_t h = 5; h < want.size(); ++h) {
    auto got = cs->finality_state_at(cs->active_id_at(h));
    ASSERT_TRUE(got) << got.error().debug();
    ASSERT_EQ(**got, want[h]) << h;
    // The borrow ends with the iteration, before the next finality_state_at call.
    auto cache = chain_testing::ChainStateAccess::state_cache(*cs).borrow();
    ASSERT_LE(cache->states.size(), FinalityStateCache::kMaxStates);
    // A state missing from the order list, or listed twice, would break this equality.
    ASSERT_EQ(cache->states.size(), cache->state_order.size());
  }
  // Full, the tip still held; a stored record serves as a base and is not
  // cached again once its state was evicted.
  auto cache = chain_testing::ChainStateAccess::state_cache(*cs).borrow();
  EXPECT_EQ(cache->states.size(), FinalityStateCache::kMaxStates);
  EXPECT_TRUE(cache->entry(cs->tip()));
  EXPECT_FALSE(cache->entry(cs->active_id_at(10)));
}

TEST_F(FinalityTracking, ReorganisationFollowsTheNewBranch) {
  auto a = chain->extend(genesis(), 5, 1);
  connect_each(a);
  const ffg::BlockFinality base = staked_state();
  put_record(a.back(), base);
  empty_caches();
  auto a2 = chain->extend(a.back(), 12, 1);  // tip at 17
  connect_each(a2);
  // a2 begins at height 6, so a2[5] is the block at 11, and 14 more blocks reach 25.
  auto b = chain->extend(a2[5], 14, 2);  // forks at 11, tip at 25
  auto r = move_to(*cs, b.back());
  ASSERT_TRUE(r) << r.error().debug();
  // The old branch's records above the fork are gone, the new one's written.
  EXPECT_FALSE(stored_record(a2[9]));  // height 15
  // b covers heights 12 to 25, so records are expected at 15, 20 and 25.
  for (const Hash256& id : b) {
    EXPECT_EQ(stored_record(id).has_value(), cs->block_index().at(id).height % 5 == 0);
  }
  const auto want = replay(*cs, *chain, cs->tip(), 5, base);
  empty_caches();
  for (std::uint64_t h = 5; h < want.size(); ++h) {
    auto got = cs->finality_state_at(cs->active_id_at(h));
    ASSERT_TRUE(got) << got.error().debug();
    EXPECT_EQ(**got, want[h]) << h;
  }
  // The old branch, now a side branch, is followed for fork choice.
  const auto old_want = replay(*cs, *chain, a2.back(), 5, base);
  // The record at 15 on this branch is gone, so its state at 17 has to be folded from the history
  // shared with the active chain.
  auto along = cs->finality_states_along(a2.back());
  ASSERT_TRUE(along) << along.error().debug();
  ASSERT_TRUE(*along);
  EXPECT_EQ(***along, old_want.back());
}

TEST_F(FinalityTracking, StoredRecordIsTheBaseOfTheReplay) {
  auto ids = chain->extend(genesis(), 13, 1);
  connect_each(ids);
  // A record at height 10 that replay from genesis could never produce.
  ffg::BlockFinality marked;
  marked.state.banned_keys.insert_or_assign(key_of(7), ffg::Unit{});
  marked.state.banned_keys.insert_or_assign(key_of(3), ffg::Unit{});
  put_record(ids[9], marked);
  empty_caches();
  // ids[0] is height 1, so ids[12] is height 13, three blocks above the marked record.
  auto at13 = cs->finality_state_at(ids[12]);
  ASSERT_TRUE(at13) << at13.error().debug();
  EXPECT_TRUE((*at13)->is_banned(key_of(7)));
  auto sorted = cs->burned_keys_sorted_at(ids[12]);
  ASSERT_TRUE(sorted);
  // The keys went in as 7, then 3, and have to come out ascending.
  EXPECT_EQ(*sorted, (std::vector<FinalityKey>{key_of(3), key_of(7)}));
  // No block is named here: the answer is for the tip, which is height 13 and so builds on the
  // marked record.
  EXPECT_EQ(*cs->finality_key_burned(key_of(7)), true);
  EXPECT_EQ(*cs->finality_key_burned(key_of(8)), false);
  // Below the record the state comes from genesis.
  auto at9 = cs->finality_state_at(ids[8]);
  ASSERT_TRUE(at9);
  EXPECT_FALSE((*at9)->is_banned(key_of(7)));
}

TEST_F(FinalityTracking, DamageIsCorruption) {
  auto ids = chain->extend(genesis(), 7, 1);
  connect_each(ids);
  StoreBatch b;
  // ids[4] is the block at height 5. The one at 7 has no record of its own and needs this one, so
  // the query must fail rather than fall back to an earlier base.
  b.put(ColumnFamily::Meta, meta_key::ffg(ids[4]), Bytes{1, 2, 3});
  ASSERT_TRUE(chain_testing::ChainStateAccess::store(*cs).write(std::move(b)));
  empty_caches();
  auto bad = cs->finality_state_at(ids[6]);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, ChainError::Kind::Corrupt);
  auto unknown = cs->finality_state_at(Hash256{{0xEE}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), ChainError::corrupt("block index has a gap").message());
  auto along = cs->finality_states_along(Hash256{{0xEE}});
  ASSERT_FALSE(along);
}

TEST_F(FinalityTracking, TipStateForTheNextBlock) {
  auto ids = chain->extend(genesis(), 5, 1);
  connect_each(ids);
  const ffg::BlockFinality base = staked_state();
  put_record(ids.back(), base);
  empty_caches();
  auto more = chain->extend(ids.back(), 14, 1);  // tip at 19: the next height starts epoch 4
  connect_each(more);
  empty_caches();
  auto tip_state = cs->finality_state_at(cs->tip());
  ASSERT_TRUE(tip_state);
  // Block 20 is the first of epoch 4 (20 / 5), so the state it builds on is the one after block 19
  // with that epoch's transition applied.
  FfgState advanced = **tip_state;
  advanced.process_epoch(regtest(), 4, IndexView(*cs, cs->tip()));
  auto next = cs->tip_finality_state();
  ASSERT_TRUE(next) << next.error().debug();
  EXPECT_EQ(**next, advanced);
  EXPECT_NE(**next, **tip_state);
  // Cached per tip: the same handle until the tip moves.
  EXPECT_EQ(*cs->tip_finality_state(), *next);
  connect_each(chain->extend(cs->tip(), 1, 1));  // tip at 20
  auto after = cs->tip_finality_state();
  ASSERT_TRUE(after);
  // The next height, 21, lies inside epoch 4, so no transition is due and the tip's own state is
  // the answer.
  EXPECT_EQ(**after, **cs->finality_state_at(cs->tip()));
  auto copy = cs->tip_finality_state_copy();
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, **after);
}

TEST_F(FinalityTracking, FinalHeightFollowsTheFloor) {
  connect_each(chain->extend(genesis(), 3, 1));
  EXPECT_EQ(*cs->final_height(), 0u);
  chain_testing::ChainStateAccess::final_epoch_floor(*cs) = 4;
  // Epoch 4 starts at 4 * 5 = 20.
  EXPECT_EQ(*cs->final_height(), 20u);
  chain_testing::ChainStateAccess::final_epoch_floor(*cs) = ~std::uint64_t{0};
  // Multiplying the largest epoch by five would overflow; the height has to stay at the maximum
  // instead of wrapping to a small one.
  EXPECT_EQ(*cs->final_height(), ~std::uint64_t{0});
  EXPECT_EQ(*cs->tip_justified_epoch(), 0u);
  EXPECT_EQ(*cs->tip_epoch_weight(), 0u);
}

// Two votes for different targets of one epoch, signed by the same keys.
Evidence double_vote(std::vector<FinalityKey> keys) {
  Evidence e;
  e.vote1.keys = keys;
  e.vote2.keys = keys;
  e.vote1.data.target_epoch = 3;
  e.vote2.data.target_epoch = 3;
  e.vote1.data.target_block = Hash256{{1}};
  e.vote2.data.target_block = Hash256{{2}};
  e.vote1.data.slot = 17;
  e.vote2.data.slot = 17;
  // vote1 must hold the smaller target. The swap ensures that however Hash256 orders its bytes, so
  // a refusal can't come from the order of the votes.
  if (e.vote2.data.target_block < e.vote1.data.target_block) std::swap(e.vote1, e.vote2);
  return e;
}

TEST_F(FinalityTracking, EvidenceSelectionDropsWhatCannotBurn) {
  auto ids = chain->extend(genesis(), 10, 1);
  connect_each(ids);
  ffg::BlockFinality burned;
  // Key 1 is already burned at the tip, height 10, so evidence against it alone has nobody left to
  // burn.
  burned.state.banned_keys.insert_or_assign(key_of(1), ffg::Unit{});
  put_record(ids.back(), burned);
  empty_caches();
  Evidence malformed = double_vote({key_of(2), key_of(1)});  // keys not ascending
  Evidence all_burned = double_vote({key_of(1)});
  Evidence unknown = double_vote({key_of(1), key_of(2)});  // key 2 is no validator
  auto choice = cs->admissible_evidence({malformed, all_burned, unknown});
  ASSERT_TRUE(choice) << choice.error().debug();
  EXPECT_TRUE(choice->admit.empty());
  // Dropped evidence is reported in the order it was given.
  EXPECT_EQ(choice->drop, (std::vector<Evidence>{malformed, all_burned, unknown}));
  auto none = cs->admissible_evidence({});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->admit.empty() && none->drop.empty());
}

TEST_F(FinalityTracking, VotesAndDutiesOfUnknownValidators) {
  connect_each(chain->extend(genesis(), 12, 1));
  auto duty = cs->attestation_duty(key_of(4));
  ASSERT_TRUE(duty) << duty.error().debug();
  // A key without a stake isn't an error: the call succeeds and reports no duty.
  EXPECT_FALSE(*duty);
  Attestation a;
  // The vote fits the chain: slot 12 lies in epoch 2, which starts at height 10. What fails is its
  // signer, and the error is Invalid, not Corrupt, because the vote is at fault and not the store.
  a.data.slot = 12;
  a.data.target_epoch = 2;
  a.data.target_block = cs->active_id_at(10);
  a.aggregation_bits = Bytes{1};
  auto r = cs->check_finality_vote(a, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ChainError::Kind::Invalid);
}

// A checked vote is taken only when its signers are exactly the claimed ones,
// in order, and one of them has not voted yet.
TEST(AttestationSelection, QualifyingSigners) {
  using S = ChainState::VoteSigner;
  const FinalityKey a = key_of(1), b = key_of(2);
  // The flag beside a checked key says that it has already voted. {a, true}, {b, false} qualifies
  // for the sake of b; with both flags true the vote would add nothing.
  struct Case {
    const char* name;
    std::vector<S> checked;
    std::vector<FinalityKey> claimed;
    bool expect;
  } cases[] = {
      {"one new signer", {{a, false}}, {a}, true},
      {"one of two new", {{a, true}, {b, false}}, {a, b}, true},
      {"all already voted", {{a, true}, {b, true}}, {a, b}, false},
      {"no signers", {}, {}, false},
      {"fewer checked than claimed", {{a, false}}, {a, b}, false},
      {"same keys, other order", {{b, false}, {a, false}}, {a, b}, false},
      {"another key", {{b, false}}, {a}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(attestation::qualifies(c.checked, c.claimed), c.expect);
  }
}

TEST_F(FinalityTracking, SelectionSkipsVotesThatFailTheirCheck) {
  connect_each(chain->extend(genesis(), 12, 1));
  Attestation a;
  a.data.slot = 12;
  a.data.target_epoch = 2;
  a.data.target_block = cs->active_id_at(10);
  a.aggregation_bits = Bytes{1};
  std::vector<Attestation> out;
  // A failed check must not stop the selection or surface as an error; the vote is simply left
  // out.
  attestation::select_checked({{a, {key_of(4)}}, {a, {key_of(5)}}}, 2, *cs, out);
  EXPECT_TRUE(out.empty());  // unknown validators: both checks fail
  attestation::select_checked({{a, {key_of(4)}}}, 0, *cs, out);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace solvenby
