#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>

#include "chain/chain_state.h"
#include "chain/testing/accept_chain.h"
#include "chain/testing/state_access.h"
#include "chain/testing/temp_dir.h"
#include "common/worker_pool.h"
#include "consensus/base/subsidy.h"

namespace solvenby {
namespace {

using chain_testing::AcceptChain;
using chain_testing::dump;
using chain_testing::kLateNow;

const NetworkParams& regtest() {
  return NetworkParams::of(Network::regtest);
}

// A store whose writes fail from a chosen write on, as if the process had
// been killed there: a batch is written whole or not at all.
class KillableStore final : public ChainStore {
 public:
  explicit KillableStore(std::unique_ptr<ChainStore> inner) : inner_(std::move(inner)) {}
  std::uint64_t writes = 0;
  std::uint64_t fail_from = UINT64_MAX;  // the number of the first failing write
  std::set<std::uint64_t> fail_only;     // numbers of single failing writes
  Result<std::optional<Bytes>, std::string> get(ColumnFamily cf, ByteView key) const override {
    return inner_->get(cf, key);
  }
  Result<void, std::string> write(StoreBatch batch) override {
    ++writes;
    if (writes >= fail_from || fail_only.contains(writes)) return fail(std::string("killed"));
    return inner_->write(std::move(batch));
  }
  Result<std::vector<KeyValue>, std::string> scan(ColumnFamily cf) const override {
    return inner_->scan(cf);
  }
  std::shared_ptr<BlockReader> block_reader() const override { return inner_->block_reader(); }

 private:
  std::unique_ptr<ChainStore> inner_;
};

// The finality stake step of the chain state, with the finalized checkpoint
// of chosen blocks replaced, so that branches can disagree on finality
// without running validators.
struct FakeFinality {
  std::map<Hash256, Checkpoint> finalized;
  std::map<Hash256, Checkpoint> justified;

  TipMoveHooks hooks() {
    TipMoveHooks h;
    h.stake_step = [this](const ChainState& s,
                          StakeStepInput& in) -> Result<StakeOutcome, ChainError> {
      StakeOutcome out = SOLVENBY_TRY(s.finality_stake_step(in));
      auto f = finalized.find(in.id);
      auto j = justified.find(in.id);
      if (f != finalized.end() || j != justified.end()) {
        FfgState st = *out.finality;
        if (f != finalized.end()) st.finalized = f->second;
        if (j != justified.end()) st.current_justified = j->second;
        out.finality = std::make_shared<const FfgState>(std::move(st));
      }
      return out;
    };
    return h;
  }
};

class ForkChoice : public ::testing::Test {
 protected:
  void SetUp() override { open(); }

  // A new empty store in a new folder.
  void fresh() {
    cs.reset();
    dir = std::make_unique<chain_testing::TempDir>();
    open();
  }

  // Loads (again) from the folder's store.
  void open() {
    cs.reset();
    auto rocks = RocksChainStore::open(dir->path() / "chain");
    ASSERT_TRUE(rocks) << rocks.error();
    auto killable = std::make_unique<KillableStore>(std::make_unique<RocksChainStore>(*rocks));
    store = killable.get();
    auto loaded = ChainState::load(std::move(killable), regtest(), fake.hooks());
    ASSERT_TRUE(loaded) << loaded.error().debug();
    cs.emplace(std::move(*loaded));
  }

  Result<AddOutcome, ChainError> add(const Block& b) {
    cs->chain_lock().assert_held();  // the test owns the state
    return cs->add_block(b, kLateNow);
  }

  // Adds every block, expecting success; the outcome of the last.
  AddOutcome add_all(const std::vector<Block>& blocks) {
    AddOutcome last;
    for (const Block& b : blocks) {
      auto r = add(b);
      EXPECT_TRUE(r) << r.error().debug();
      if (r) last = std::move(*r);
    }
    return last;
  }

  const Hash256& genesis() const { return cs->genesis_id(); }

  std::unique_ptr<chain_testing::TempDir> dir = std::make_unique<chain_testing::TempDir>();
  FakeFinality fake;
  AcceptChain maker{regtest()};
  KillableStore* store = nullptr;
  std::optional<ChainState> cs;
};

TEST_F(ForkChoice, TheBranchWithMoreWorkWinsAndTiesKeepTheFirst) {
  struct Case {
    const char* name;
    std::size_t main_length;
    std::uint64_t fork_height;
    std::size_t side_length;
    bool side_wins;
  };
  const Case cases[] = {
      {"more work wins", 3, 0, 4, true},
      {"equal work keeps the first", 3, 0, 3, false},
      {"a later fork with more work wins", 4, 2, 3, true},
      {"less work loses", 4, 1, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    const auto main = maker.branch(genesis(), c.main_length, 1);
    add_all(main);
    ASSERT_EQ(cs->tip(), main.back().id());
    const Hash256 fork = cs->active_id_at(c.fork_height);
    const auto side = maker.branch(fork, c.side_length, 2);
    for (std::size_t i = 0; i + 1 < side.size(); ++i) {
      auto r = add(side[i]);
      ASSERT_TRUE(r) << r.error().debug();
      EXPECT_EQ(r->kind, AddOutcome::Stored);
    }
    auto last = add(side.back());
    ASSERT_TRUE(last) << last.error().debug();
    if (c.side_wins) {
      ASSERT_EQ(last->kind, AddOutcome::Connected);
      EXPECT_EQ(cs->tip(), side.back().id());
      EXPECT_EQ(last->report.connected.size(), c.side_length);
      EXPECT_EQ(last->report.disconnected.size(), c.main_length - c.fork_height);
      EXPECT_EQ(last->report.disconnected.front().id(), main.back().id());
    } else {
      EXPECT_EQ(last->kind, AddOutcome::Stored);
      EXPECT_EQ(cs->tip(), main.back().id());
    }
    for (const Block& b : side) EXPECT_TRUE(cs->contains_block(b.id()));
    EXPECT_EQ(cs->in_active_chain(side.back().id()), c.side_wins);
    EXPECT_EQ(cs->in_active_chain(main.back().id()), !c.side_wins);
    // What the store holds is what memory says.
    const auto tip_bytes = *cs->store().get(ColumnFamily::Meta, meta_key::name(meta_key::kTip));
    EXPECT_EQ(Hash256::from(*tip_bytes), cs->tip());
  }
}

// Past the height where the miner share of the subsidy reaches zero (an era
// whose subsidy goes wholly to staking), with no fees to pay the finder.
// A block that moves the tip is stored by the move's own synced write; a
// block that does not, or whose branch fails to connect, by one of its own.
// Either way it reads back whole.
TEST_F(ForkChoice, EachAddedBlockCostsOneStoreWrite) {
  const auto main = maker.branch(genesis(), 3, 1);
  const auto side = maker.branch(genesis(), 2, 2);
  const Block s1 = maker.next(main.back().id(), 3);
  const Block bad = maker.next(s1.id(), 3, /*overpay=*/true);
  struct Step {
    const char* name;
    Block block;
    AddOutcome::Kind kind;
    std::uint64_t writes;
  };
  const Step steps[] = {
      {"connects", main[0], AddOutcome::Connected, 1},
      {"connects again", main[1], AddOutcome::Connected, 1},
      {"connects a third", main[2], AddOutcome::Connected, 1},
      {"stays on a side branch", side[0], AddOutcome::Stored, 1},
      {"still behind", side[1], AddOutcome::Stored, 1},
      {"extends the tip", s1, AddOutcome::Connected, 1},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.name);
    const std::uint64_t before = store->writes;
    auto r = add(st.block);
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_EQ(r->kind, st.kind);
    EXPECT_EQ(store->writes - before, st.writes);
    auto stored = cs->read_block(st.block.id());
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->encode(), st.block.encode());
    EXPECT_TRUE(cs->store().get(ColumnFamily::Index, st.block.id().bytes)->has_value());
  }
  // A block breaking a rule met connecting it: stored with its flag in the
  // flagging's write.
  const std::uint64_t before = store->writes;
  auto r = add(bad);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ChainError::Kind::Invalid) << r.error().debug();
  EXPECT_EQ(store->writes - before, 1u);
  auto entry = *cs->store().get(ColumnFamily::Index, bad.id().bytes);
  ASSERT_TRUE(entry);
  EXPECT_TRUE(IndexEntry::decode_exact(*entry)->invalid);
  EXPECT_TRUE(cs->store().get(ColumnFamily::Blocks, bad.id().bytes)->has_value());
  EXPECT_EQ(cs->tip(), s1.id());
}

TEST_F(ForkChoice, AChainPastTheLastMinerShareIsAcceptedWhole) {
  std::uint64_t zero_from = 1;
  while (subsidy::block_subsidy(zero_from, regtest()).miner_share != 0) ++zero_from;
  ASSERT_GT(zero_from, regtest().coinbase_maturity + 2);
  const std::size_t n = zero_from + 100;
  const auto main = maker.branch(genesis(), n, 1);
  for (const Block& b : main) {
    auto r = add(b);
    ASSERT_TRUE(r) << "height " << (&b - main.data()) + 1 << ": " << r.error().debug();
  }
  EXPECT_EQ(cs->tip(), main.back().id());
  EXPECT_EQ(cs->tip_height(), n);
}

TEST_F(ForkChoice, ReorganisationMovesCoinsAcrossSignedSpends) {
  // Long enough for matured coinbases: both branches carry real spends.
  const std::uint64_t n = regtest().coinbase_maturity + 8;
  const auto main = maker.branch(genesis(), n, 1);
  add_all(main);
  EXPECT_GT(main.back().transactions.size(), 1u);
  // Heights 103 to 111 against a tip at 108.
  const auto side = maker.branch(main[n - 7].id(), 9, 2);
  add_all({side.begin(), side.begin() + 6});
  EXPECT_EQ(cs->tip(), main.back().id());
  auto moved = add(side[6]);
  ASSERT_TRUE(moved) << moved.error().debug();
  ASSERT_EQ(moved->kind, AddOutcome::Connected);
  EXPECT_EQ(moved->report.disconnected.size(), 6u);
  EXPECT_EQ(moved->report.connected.size(), 7u);
  add_all({side.begin() + 7, side.end()});
  EXPECT_EQ(cs->tip(), side.back().id());
  auto recount = ChainState::recompute_fund_totals(cs->store(), regtest());
  ASSERT_TRUE(recount);
  EXPECT_EQ(*recount, cs->fund_totals());
  // The old branch's payments are gone, the new branch's are there.
  const auto coin_of = [&](const Block& b) {
    return *cs->read_coin(OutPoint{b.transactions[1].txid(), 0});
  };
  ASSERT_GT(side.back().transactions.size(), 1u);
  EXPECT_FALSE(coin_of(main.back()));
  EXPECT_TRUE(coin_of(side.back()));
}

TEST_F(ForkChoice, KnownOrphanAndRefusedBlocksWriteNothing) {
  const auto main = maker.branch(genesis(), 3, 1);
  add_all({main[0], main[1]});
  const auto before = dump(cs->store());
  const std::size_t indexed = cs->block_index().size();

  // Known: the tip again, and a block below it.
  for (const Block& b : {main[1], main[0]}) {
    auto r = add(b);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, AddOutcome::Known);
  }
  // Orphan: the parent is not indexed yet.
  const Block child = maker.next(main[2].id());
  EXPECT_EQ(add(child).error(), ChainError::orphan());

  // Refused by the checks before storing, each with its rule.
  struct Case {
    const char* name;
    void (*spoil)(Block&);
    BlockError::Kind kind;
  };
  const Case cases[] = {
      {"bad merkle root", [](Block& b) { b.header.merkle_root.bytes[0] ^= 1; },
       BlockError::Kind::BadMerkleRoot},
      {"time too new", [](Block& b) { b.header.time = kLateNow + 100'000; },
       BlockError::Kind::TimeTooNew},
      {"wrong bits", [](Block& b) { b.header.bits = 0x1d00ffff; }, BlockError::Kind::WrongBits},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Block b = main[2];
    c.spoil(b);
    if (c.kind != BlockError::Kind::BadMerkleRoot && c.kind != BlockError::Kind::WrongBits) {
      (void)pow::grind_nonce(b.header, regtest(), 1'000'000);
    }
    auto r = add(b);
    ASSERT_FALSE(r);
    ASSERT_EQ(r.error().kind, ChainError::Kind::Invalid) << r.error().debug();
    EXPECT_EQ(r.error().block.kind, c.kind) << r.error().debug();
    EXPECT_FALSE(cs->contains_block(b.id()));
  }
  // A failing store write leaves memory as it was.
  store->fail_from = store->writes + 1;
  EXPECT_EQ(add(main[2]).error().kind, ChainError::Kind::Store);
  store->fail_from = UINT64_MAX;
  EXPECT_FALSE(cs->contains_block(main[2].id()));
  EXPECT_EQ(cs->block_index().size(), indexed);
  EXPECT_EQ(cs->tip(), main[1].id());
  EXPECT_EQ(dump(cs->store()), before);

  // Once its parent is there, the orphan goes in.
  add_all({main[2], child});
  EXPECT_EQ(cs->tip(), child.id());
}

// The node checks a block with the chain lock's shared side and adds it
// after taking the lock for writing: the checks give add_block's own
// refusals and write nothing, and whatever changed the chain in between,
// the add with the earlier checks ends where the add alone would.
TEST_F(ForkChoice, ABlockCheckedBeforeItsAddEndsAsAnAddAlone) {
  const auto main = maker.branch(genesis(), 3, 1);
  const auto side = maker.branch(genesis(), 2, 2);
  add_all({main[0], main[1]});
  const auto before = dump(cs->store());

  // The refusals, as add_block gives them, with nothing written.
  EXPECT_EQ(cs->check_new_block(maker.next(main[2].id()), kLateNow).error(),
            ChainError::orphan());
  Block spoiled = main[2];
  spoiled.header.merkle_root.bytes[0] ^= 1;
  auto bad = cs->check_new_block(spoiled, kLateNow);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), add(spoiled).error());
  EXPECT_EQ(bad.error().block.kind, BlockError::Kind::BadMerkleRoot);
  // A known block is left to add_block.
  auto known = cs->check_new_block(main[1], kLateNow);
  ASSERT_TRUE(known);
  EXPECT_FALSE(*known);
  EXPECT_EQ(dump(cs->store()), before);

  struct Case {
    const char* name;
    std::vector<Block> first;  // added before the check
    Block checked;
    // What changes the chain between the check and the add.
    std::function<void()> between;
    std::optional<AddOutcome::Kind> outcome;  // none: refused
    Hash256 tip;
  };
  const Case cases[] = {
      {"nothing", {main[0], main[1]}, main[2], [] {}, AddOutcome::Connected, main[2].id()},
      {"the block itself added", {main[0], main[1]}, main[2], [&] { add_all({main[2]}); },
       AddOutcome::Known, main[2].id()},
      {"a lighter branch stored", {main[0], main[1]}, main[2], [&] { add_all({side[0]}); },
       AddOutcome::Connected, main[2].id()},
      {"a branch overtaking it", {main[0]}, main[1], [&] { add_all(side); }, AddOutcome::Stored,
       side[1].id()},
      {"the parent flagged invalid", {main[0], main[1], side[0]}, side[1],
       [&] {
         const Hash256 id = side[0].id();
         cs->chain_lock().assert_held();  // the test owns the state
         ASSERT_TRUE(cs->mark_invalid(std::span(&id, 1)));
       },
       std::nullopt, main[1].id()},
  };
  cs->chain_lock().assert_held();  // the test owns the state
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    add_all(c.first);
    auto checked = cs->check_new_block(c.checked, kLateNow);
    ASSERT_TRUE(checked) << checked.error().debug();
    ASSERT_TRUE(*checked);
    c.between();
    auto r = cs->add_block(c.checked, kLateNow, std::move(*checked));
    if (!c.outcome) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), ChainError::invalid_parent());
      EXPECT_FALSE(cs->contains_block(c.checked.id()));
    } else {
      ASSERT_TRUE(r) << r.error().debug();
      EXPECT_EQ(r->kind, *c.outcome);
    }
    EXPECT_EQ(cs->tip(), c.tip);
    // What was stored loads back to the same tip.
    open();
    EXPECT_EQ(cs->tip(), c.tip);
  }

  // Checks made of another block are not taken for this one's.
  fresh();
  add_all({main[0], main[1]});
  auto other = cs->check_new_block(side[0], kLateNow);
  ASSERT_TRUE(other && *other);
  Block wrong = main[2];
  wrong.header.merkle_root.bytes[0] ^= 1;
  cs->chain_lock().assert_held();  // the test owns the state
  EXPECT_EQ(cs->add_block(wrong, kLateNow, std::move(*other)).error().block.kind,
            BlockError::Kind::BadMerkleRoot);
  EXPECT_FALSE(cs->contains_block(side[0].id()));
}

TEST_F(ForkChoice, ABranchFailingToConnectIsFlaggedOnceFromTheFailingBlock) {
  const auto main = maker.branch(genesis(), 3, 1);
  add_all(main);
  const Block s1 = maker.next(genesis(), 2);
  const Block s2 = maker.next(s1.id(), 2, /*overpay=*/true);
  const Block s3 = maker.next(s2.id(), 2);
  const Block s4 = maker.next(s3.id(), 2);
  for (const Block& b : {s1, s2, s3}) {
    auto r = add(b);
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_EQ(r->kind, AddOutcome::Stored);
  }
  auto r = add(s4);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ChainError::Kind::Invalid) << r.error().debug();
  EXPECT_EQ(cs->tip(), main.back().id());
  EXPECT_TRUE(cs->contains_block(s4.id()));  // stored before its branch failed

  const auto flags = [&] {
    std::vector<bool> out;
    for (const Block& b : {s1, s2, s3, s4}) out.push_back(cs->index_entry(b.id())->invalid);
    return out;
  };
  EXPECT_EQ(flags(), (std::vector<bool>{false, true, true, true}));

  // Never tried again: refusals that write nothing.
  const auto before = dump(cs->store());
  EXPECT_EQ(add(s2).error(), ChainError::known_invalid());
  EXPECT_EQ(add(s4).error(), ChainError::known_invalid());
  EXPECT_EQ(add(maker.next(s4.id(), 2)).error(), ChainError::invalid_parent());
  EXPECT_EQ(dump(cs->store()), before);

  // The flags are stored with the entries.
  open();
  EXPECT_EQ(flags(), (std::vector<bool>{false, true, true, true}));
  EXPECT_EQ(cs->tip(), main.back().id());
}

// Acceptance on the state's pool checks the body there and connects the
// block it holds with the keys that check parsed: the outcomes, refusals
// and stored columns are those of acceptance on the calling thread alone,
// for a block breaking a rule only the connect checks (a coinbase paying
// one unit too much) and one whose spend carries a bad signature.
TEST_F(ForkChoice, AcceptingOnAPoolMatchesAcceptingAlone) {
  const std::uint64_t n = regtest().coinbase_maturity + 4;
  const auto main = maker.branch(genesis(), n, 1);
  ASSERT_GT(main.back().transactions.size(), 1u);
  const Block overpaid = maker.next(main.back().id(), 3, /*overpay=*/true);
  Block bad_signature = maker.next(main.back().id(), 4);
  ASSERT_GT(bad_signature.transactions.size(), 1u);
  bad_signature.transactions[1].inputs[0].witness.signatures[0].signature[5] ^= 1;
  bad_signature.header.merkle_root = bad_signature.merkle_root();
  ASSERT_TRUE(pow::grind_nonce(bad_signature.header, regtest(), 1'000'000));
  const Block last = maker.next(main.back().id(), 5);

  struct Run {
    std::vector<std::string> outcomes;
    std::vector<std::vector<KeyValue>> columns;
  };
  const auto accept = [&](std::size_t threads) {
    fresh();
    std::optional<WorkerPool> pool;
    if (threads > 0) {
      pool.emplace(threads, "test");
      cs->run_moves_on(&*pool);
    }
    Run run;
    std::vector<Block> all = main;
    all.insert(all.end(), {overpaid, bad_signature, last});
    for (const Block& b : all) {
      auto r = add(b);
      run.outcomes.push_back(r ? std::to_string(r->kind) : r.error().debug());
      EXPECT_FALSE(cs->block_in_hand());
    }
    cs->run_moves_on(nullptr);
    // The light-client summary stored from the body check's wtxids is the
    // block's own.
    auto summary = cs->read_block_summary(last.id());
    EXPECT_TRUE(summary && *summary && (*summary)->summary == last.merkle_proofs());
    run.columns = dump(cs->store());
    return run;
  };
  const Run alone = accept(0);
  ASSERT_EQ(alone.outcomes.size(), main.size() + 3);
  EXPECT_EQ(alone.outcomes[main.size() - 1], std::to_string(AddOutcome::Connected));
  const ChainError refused = ChainError::invalid(BlockError::tx(
      1, bad_signature.transactions[1].txid(), TxError::bad_signature(0)));
  EXPECT_NE(alone.outcomes[main.size()], std::to_string(AddOutcome::Connected));
  EXPECT_EQ(alone.outcomes[main.size() + 1], refused.debug());
  EXPECT_EQ(alone.outcomes.back(), std::to_string(AddOutcome::Connected));
  for (std::size_t threads : {1u, 2u, 15u}) {
    SCOPED_TRACE(threads);
    const Run pooled = accept(threads);
    EXPECT_EQ(pooled.outcomes, alone.outcomes);
    EXPECT_TRUE(pooled.columns == alone.columns);  // compared whole, printed small
  }
}

TEST_F(ForkChoice, NoMoveBelowTheFinalHeight) {
  const auto main = maker.branch(genesis(), 8, 1);
  add_all(main);
  chain_testing::ChainStateAccess::final_epoch_floor(*cs) = 1;  // final height 5
  // Forking at 4, below the final height: more work never moves the chain,
  // and a branch that finalized nothing above its fork leaves no record.
  const auto low = maker.branch(cs->active_id_at(4), 8, 2);
  for (const Block& b : low) {
    auto r = add(b);
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_EQ(r->kind, AddOutcome::Stored);
  }
  EXPECT_EQ(cs->tip(), main.back().id());
  EXPECT_FALSE(cs->finality_conflict());
  EXPECT_FALSE(cs->take_conflict_notice());
  EXPECT_FALSE(*cs->store().get(ColumnFamily::Meta, meta_key::name(meta_key::kFfgConflict)));
  // Forking at the final height is allowed.
  const auto at = maker.branch(cs->active_id_at(5), 5, 3);
  EXPECT_EQ(add_all(at).kind, AddOutcome::Connected);
  EXPECT_EQ(cs->tip(), at.back().id());
}

// With finality not switched on, a state ranks by its current justified
// checkpoint: planted here for the tip, for the fork choice's view of a
// branch block and for the move to it.
TEST_F(ForkChoice, JustifiedCheckpointsOutrankWork) {
  struct Case {
    const char* name;
    std::uint64_t tip_epoch;
    std::uint64_t fork_height;
    std::size_t side_length;          // against a main chain of 12
    std::uint64_t side_view_epoch;    // what the fork choice sees first
    std::uint64_t side_moved_epoch;   // what the move to it finds
    bool side_wins;
  };
  const Case cases[] = {
      {"more work loses to a higher justified tip", 2, 8, 6, 1, 1, false},
      {"less work wins with a higher justified epoch", 1, 10, 1, 2, 2, true},
      {"the move's own finality decides again", 1, 10, 1, 2, 0, false},
      {"equal epochs leave it to work", 1, 8, 6, 1, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    const auto main = maker.branch(genesis(), 12, 1);
    add_all(main);
    {
      auto tip_entry = *cs->finality_entry_at(cs->tip());
      auto planted = std::make_shared<FinalityEntry>(*tip_entry);
      planted->state.current_justified = {c.tip_epoch, cs->active_id_at(5), 0};
      chain_testing::ChainStateAccess::state_cache(*cs).borrow()->insert(cs->tip(), planted);
    }
    const auto side = maker.branch(cs->active_id_at(c.fork_height), c.side_length, 2);
    add_all({side.begin(), side.end() - 1});
    const Hash256 leaf = side.back().id();
    auto view = std::make_shared<FinalityEntry>();
    view->state.current_justified = {c.side_view_epoch, side.front().id(), 0};
    chain_testing::ChainStateAccess::branch_state_cache(*cs).borrow()->insert(leaf, view);
    fake.justified[leaf] = {c.side_moved_epoch, side.front().id(), 0};
    auto r = add(side.back());
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_EQ(r->kind, c.side_wins ? AddOutcome::Connected : AddOutcome::Stored);
    EXPECT_EQ(cs->tip(), c.side_wins ? leaf : main.back().id());
  }
}

// A branch forking below this node's final height that finalized a
// checkpoint of its own above the fork.
class ConflictingFinality : public ForkChoice {
 protected:
  void SetUp() override {
    ForkChoice::SetUp();
    main = maker.branch(genesis(), 12, 1);
    add_all(main);
    floor_before = 2;
    chain_testing::ChainStateAccess::final_epoch_floor(*cs) = floor_before;  // final height 10
    StoreBatch b;
    b.put(ColumnFamily::Meta, meta_key::name(meta_key::kFfgFinal), meta::encode_u64(2));
    ASSERT_TRUE(chain_testing::ChainStateAccess::store(*cs).write(std::move(b)));
    branch = maker.branch(cs->active_id_at(3), 12, 2);  // heights 4 to 15
  }

  // Every branch block from height 5 on shows epoch 1 (the branch's block
  // at height 5) finalized, in the fork choice's view and in its moves.
  void finalize_on_branch(const std::vector<Block>& blocks, std::uint64_t fork_height) {
    const Hash256 c5 = blocks[5 - fork_height - 1].id();
    for (std::size_t i = 5 - fork_height - 1; i < blocks.size(); ++i) {
      const Hash256 id = blocks[i].id();
      fake.finalized[id] = Checkpoint{1, c5, 0};
    }
    checkpoint = c5;
  }

  // add_block with the branch's view of finality planted for its block.
  Result<AddOutcome, ChainError> add_branch_block(const Block& b) {
    const Hash256 id = b.id();
    if (auto it = fake.finalized.find(id); it != fake.finalized.end()) {
      auto entry = std::make_shared<FinalityEntry>();
      entry->state.finalized = it->second;
      chain_testing::ChainStateAccess::branch_state_cache(*cs).borrow()->insert(id, entry);
    }
    return add(b);
  }

  std::vector<Block> main;
  std::vector<Block> branch;
  Hash256 checkpoint{};
  std::uint64_t floor_before = 0;
};

TEST_F(ConflictingFinality, TrialSwitchRecordsTheConflictAndLeavesTheChain) {
  finalize_on_branch(branch, 3);
  const auto tip_before = cs->tip();
  const auto utxo_before = *cs->store().scan(ColumnFamily::Utxo);
  for (std::size_t i = 0; i < branch.size(); ++i) {
    auto r = add_branch_block(branch[i]);
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_EQ(r->kind, AddOutcome::Stored);
    const std::uint64_t h = 4 + i;
    if (h < 5) {
      EXPECT_FALSE(cs->finality_conflict()) << h;
      continue;
    }
    ASSERT_TRUE(cs->finality_conflict()) << h;
    // Readers without the chain lock see the record and its moving tip.
    EXPECT_EQ(cs->tip_board()->read()->finality_conflict, cs->finality_conflict()) << h;
    auto notice = cs->take_conflict_notice();
    // One notice with the first record; later blocks only move its tip.
    EXPECT_EQ(notice.has_value(), h == 5) << h;
  }
  EXPECT_EQ(cs->tip(), tip_before);
  EXPECT_EQ(*cs->store().scan(ColumnFamily::Utxo), utxo_before);
  // A copy: the restart below drops the state it lives in.
  const FinalityConflict c = *cs->finality_conflict();
  EXPECT_EQ(c.our_epoch, 2u);
  EXPECT_EQ(c.our_checkpoint, cs->active_id_at(10));
  EXPECT_EQ(c.their_epoch, 1u);
  EXPECT_EQ(c.their_checkpoint, checkpoint);
  EXPECT_EQ(c.fork_height, 3u);
  EXPECT_TRUE(c.validated);
  // Fork points seen before are looked at again only at epoch boundaries:
  // the tip moved at heights 10 and 15, not in between.
  EXPECT_EQ(c.branch_tip, branch[15 - 4].id());
  auto stored = *cs->store().get(ColumnFamily::Meta, meta_key::name(meta_key::kFfgConflict));
  ASSERT_TRUE(stored);
  EXPECT_EQ(*meta::decode_ffg_conflict(*stored), c);

  // The record survives a restart.
  open();
  ASSERT_TRUE(cs->finality_conflict());
  EXPECT_EQ(*cs->finality_conflict(), c);
}

TEST_F(ConflictingFinality, ChoosingTheOtherFinalCheckpoint) {
  finalize_on_branch(branch, 3);
  for (const Block& b : branch) ASSERT_TRUE(add_branch_block(b));
  ASSERT_TRUE(cs->finality_conflict());
  const Hash256 tip_before = cs->tip();

  // Refusals change nothing.
  const auto other = maker.branch(cs->active_id_at(2), 4, 3);
  for (const Block& b : other) ASSERT_TRUE(add(b));
  struct Case {
    const char* name;
    Hash256 id;
    ChainError error;
  };
  const ChainError off_branch = ChainError::refused(
      "that block isn't on the branch with the conflicting final checkpoint");
  const Case cases[] = {
      {"on this node's chain", main[6].id(),
       ChainError::refused("that block is on this node's chain")},
      {"below the checkpoint", branch[0].id(), off_branch},
      {"another branch", other.back().id(), off_branch},
      {"unknown", maker.next(branch.back().id(), 9).id(), ChainError::orphan()},
  };
  const auto before = dump(cs->store());
  cs->chain_lock().assert_held();  // the test owns the state
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cs->choose_final(c.id).error(), c.error);
  }
  EXPECT_EQ(dump(cs->store()), before);
  EXPECT_EQ(cs->tip(), tip_before);
  EXPECT_EQ(cs->final_epoch_floor(), floor_before);

  // A failing commit leaves the floor and the record.
  store->fail_from = store->writes + 1;
  EXPECT_EQ(cs->choose_final(branch.back().id()).error().kind, ChainError::Kind::Store);
  store->fail_from = UINT64_MAX;
  EXPECT_EQ(cs->final_epoch_floor(), floor_before);
  EXPECT_TRUE(cs->finality_conflict());
  EXPECT_EQ(cs->tip(), tip_before);

  auto report = cs->choose_final(branch.back().id());
  ASSERT_TRUE(report) << report.error().debug();
  EXPECT_EQ(report->connected.size(), branch.size());
  EXPECT_EQ(report->disconnected.size(), 12u - 3u);
  EXPECT_EQ(cs->tip(), branch.back().id());
  EXPECT_EQ(cs->final_epoch_floor(), 1u);
  EXPECT_FALSE(cs->finality_conflict());
  EXPECT_FALSE(cs->tip_board()->read()->finality_conflict);
  ASSERT_TRUE(cs->final_height());
  EXPECT_EQ(cs->tip_board()->read()->final_height, *cs->final_height());
  EXPECT_TRUE(chain_testing::ChainStateAccess::conflict_forks_seen(*cs).empty());
  EXPECT_FALSE(*cs->store().get(ColumnFamily::Meta, meta_key::name(meta_key::kFfgConflict)));
  EXPECT_EQ(**cs->store().get(ColumnFamily::Meta, meta_key::name(meta_key::kFfgFinal)),
            meta::encode_u64(1));
  EXPECT_EQ(cs->choose_final(branch.back().id()).error(),
            ChainError::refused("there is no conflicting final checkpoint to choose"));

  // Below the chosen epoch the chain no longer moves, whatever the work.
  const auto below = maker.branch(cs->active_id_at(4), 20, 4);
  for (const Block& b : below) ASSERT_TRUE(add(b));
  EXPECT_EQ(cs->tip(), branch.back().id());
  open();
  EXPECT_EQ(cs->tip(), branch.back().id());
  EXPECT_EQ(cs->final_epoch_floor(), 1u);
}

TEST_F(ConflictingFinality, ABranchLongerThanTheTrialDepthIsRecordedUnchecked) {
  // Fork at 3; the conflict shows first at the first epoch boundary more
  // than reorg_depth blocks past the fork (height 65).
  const std::uint64_t E = regtest().epoch_length;
  const std::uint64_t h = (3 + regtest().reorg_depth + 1 + E - 1) / E * E;
  auto long_branch = maker.branch(cs->active_id_at(3), h - 3, 5);
  finalize_on_branch(long_branch, 3);
  std::map<Hash256, Checkpoint> kept;
  std::swap(kept, fake.finalized);
  for (std::size_t i = 0; i + 1 < long_branch.size(); ++i) ASSERT_TRUE(add(long_branch[i]));
  EXPECT_FALSE(cs->finality_conflict());
  std::swap(kept, fake.finalized);
  ASSERT_TRUE(add_branch_block(long_branch.back()));
  ASSERT_TRUE(cs->finality_conflict());
  EXPECT_FALSE(cs->finality_conflict()->validated);
  EXPECT_EQ(cs->finality_conflict()->branch_tip, long_branch.back().id());
  EXPECT_TRUE(cs->take_conflict_notice());
  EXPECT_EQ(cs->tip(), main.back().id());
}

TEST_F(ForkChoice, ReopeningReplaysToTheBestStoredBranch) {
  const auto main = maker.branch(genesis(), 3, 1);
  add_all(main);
  const auto side = maker.branch(genesis(), 5, 2);
  add_all({side[0], side[1], side[2], side[3]});
  // The best block is stored, but the move to it never written: the move's
  // write (which carries the block's records) fails, the block's own
  // write after it goes in.
  store->fail_only.insert(store->writes + 1);
  EXPECT_EQ(add(side[4]).error().kind, ChainError::Kind::Store);
  EXPECT_EQ(cs->tip(), side[3].id());
  open();
  EXPECT_EQ(cs->tip(), side.back().id());
  const auto after = dump(cs->store());
  open();  // a second load has nothing to replay
  EXPECT_EQ(dump(cs->store()), after);
  EXPECT_EQ(cs->tip(), side.back().id());
}

// Stored leaves whose moves were never written: on load a failing branch
// is flagged and the next leaf is tried, and of leaves of equal work and
// height the lowest id wins.
TEST_F(ForkChoice, LoadingTriesLeavesInOrderAndFlagsFailingBranches) {
  const auto main = maker.branch(genesis(), 3, 1);
  add_all(main);
  const Block s1 = maker.next(genesis(), 2);
  const Block s2 = maker.next(s1.id(), 2, /*overpay=*/true);
  const auto bad = maker.branch(s2.id(), 2, 2);  // heights 3 and 4
  // Leaves at height 4 whose last block is late: the main chain's work,
  // less than the failing branch's.
  const auto late_leaf = [&](std::uint64_t salt) {
    auto out = maker.branch(genesis(), 3, salt);
    maker.spacing = 700;
    out.push_back(maker.next(out.back().id(), salt));
    maker.spacing = 60;
    return out;
  };
  const auto b = late_leaf(3);
  const auto c = late_leaf(4);
  // Every add but the last of each branch is stored; the last one's move
  // (or flagging) is the write that fails, and the block's records go in
  // on their own after it.
  const auto add_cut = [&](const std::vector<Block>& blocks) {
    add_all({blocks.begin(), blocks.end() - 1});
    store->fail_only.insert(store->writes + 1);
    EXPECT_EQ(add(blocks.back()).error().kind, ChainError::Kind::Store);
  };
  add_cut(b);
  add_cut(c);
  EXPECT_EQ(cs->index_entry(b.back().id())->chain_work, cs->index_entry(main.back().id())->chain_work);
  add_all({s1, s2, bad[0]});
  add_cut({bad[1]});  // beats the tip: its flagging is not written
  EXPECT_EQ(cs->tip(), main.back().id());
  // Flagged in memory only.
  EXPECT_TRUE(cs->index_entry(bad[1].id())->invalid);
  auto stored = *cs->store().get(ColumnFamily::Index, bad[1].id().bytes);
  EXPECT_FALSE(IndexEntry::decode_exact(*stored)->invalid);

  open();
  const Hash256 first = std::min(b.back().id(), c.back().id(), [](const Hash256& x, const Hash256& y) {
    return x.bytes < y.bytes;
  });
  EXPECT_EQ(cs->tip(), first);
  EXPECT_FALSE(cs->index_entry(s1.id())->invalid);
  EXPECT_TRUE(cs->index_entry(s2.id())->invalid);
  for (const Block& x : bad) EXPECT_TRUE(cs->index_entry(x.id())->invalid);
}

// The same blocks added once cleanly, and again with the store killed at
// random writes and reopened each time: every reopened store sits at a tip
// with its own coins and totals, and finishing the adds ends in the same
// store byte for byte.
TEST_F(ForkChoice, AStoreKilledDuringAddsReopensAtAWholeTip) {
  std::vector<Block> blocks = maker.branch(genesis(), 5, 1);
  const auto side = maker.branch(blocks[1].id(), 6, 2);
  blocks.insert(blocks.end(), side.begin(), side.end());
  const auto more = maker.branch(blocks[3].id(), 6, 3);
  blocks.insert(blocks.end(), more.begin(), more.end());

  const std::uint64_t base = store->writes;
  add_all(blocks);
  const auto want = dump(cs->store());
  const Hash256 want_tip = cs->tip();
  const std::uint64_t add_writes = store->writes - base;

  std::mt19937_64 rng(27);
  for (int round = 0; round < 8; ++round) {
    fresh();
    const std::uint64_t kill_at = store->writes + 1 + rng() % add_writes;
    SCOPED_TRACE(kill_at);
    store->fail_from = kill_at;
    std::size_t next = 0;
    for (; next < blocks.size(); ++next) {
      if (!add(blocks[next])) break;
    }
    open();
    const auto tip_bytes = *cs->store().get(ColumnFamily::Meta, meta_key::name(meta_key::kTip));
    EXPECT_EQ(Hash256::from(*tip_bytes), cs->tip());
    auto recount = ChainState::recompute_fund_totals(cs->store(), regtest());
    ASSERT_TRUE(recount);
    EXPECT_EQ(*recount, cs->fund_totals());
    for (const Block& b : blocks) {
      auto r = add(b);
      ASSERT_TRUE(r) << r.error().debug();
    }
    EXPECT_EQ(cs->tip(), want_tip);
    EXPECT_EQ(dump(cs->store()), want);
  }
}

// A format-25 store's chain re-imported through block acceptance: every
// valid block is checked, stored and connected; the first block breaking a
// rule ends the import with the prefix.
TEST(ForkChoiceImport, OldBlocksGoThroughAcceptance) {
  struct Case {
    const char* name;
    std::size_t bad_at;  // position of a block paying its finder too much; none past the end
    std::uint64_t imported;
  };
  const Case cases[] = {{"all valid", 99, 6}, {"a broken rule at the fourth", 3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    chain_testing::TempDir dir;
    AcceptChain maker(regtest());
    std::vector<Block> blocks;
    Hash256 prev = genesis::block(regtest()).id();
    for (std::size_t i = 0; i < 6; ++i) {
      blocks.push_back(maker.next(prev, 0, i == c.bad_at));
      prev = blocks.back().id();
    }
    {
      auto made = ChainState::create(dir.path() / "chain", regtest());
      ASSERT_TRUE(made);
      StoreBatch b;
      for (const Block& blk : blocks) {
        b.put(ColumnFamily::Blocks, chain_testing::key_of(blk.id()), blk.encode());
      }
      b.put(ColumnFamily::Meta, meta_key::name(meta_key::kTip),
            chain_testing::key_of(blocks.back().id()));
      b.put(ColumnFamily::Meta, meta_key::name(meta_key::kFormat), meta::encode_u32(25));
      ASSERT_TRUE(chain_testing::ChainStateAccess::store(*made).write(std::move(b)));
    }
    FakeFinality fake;
    ManualClock clock(kLateNow);
    auto opened = ChainState::open(dir.path() / "chain", regtest(), fake.hooks(), {}, clock);
    ASSERT_TRUE(opened) << opened.error().debug();
    EXPECT_TRUE(opened->set_aside);
    EXPECT_EQ(opened->state.tip_height(), c.imported);
    EXPECT_EQ(opened->state.tip(),
              c.imported == 0 ? opened->state.genesis_id() : blocks[c.imported - 1].id());
    // Checked blocks are indexed with their real work; the broken one is not.
    EXPECT_GT(opened->state.index_entry(opened->state.tip())->chain_work,
              opened->state.index_entry(opened->state.genesis_id())->chain_work);
    if (c.bad_at < blocks.size()) {
      EXPECT_FALSE(opened->state.contains_block(blocks[c.bad_at].id()) &&
                   !opened->state.index_entry(blocks[c.bad_at].id())->invalid);
    }
  }
}

TEST_F(ForkChoice, IndexLookups) {
  const auto main = maker.branch(genesis(), 4, 1);
  add_all(main);
  const auto side = maker.branch(main[0].id(), 2, 2);
  add_all(side);
  EXPECT_EQ(cs->ancestor_at_height(side[1].id(), 1), main[0].id());
  EXPECT_EQ(cs->ancestor_at_height(side[1].id(), 2), side[0].id());
  EXPECT_EQ(cs->ancestor_at_height(side[1].id(), 3), side[1].id());
  EXPECT_EQ(cs->ancestor_at_height(side[1].id(), 4), std::nullopt);
  EXPECT_EQ(cs->ancestor_at_height(main[3].id(), 0), genesis());
  EXPECT_FALSE(cs->in_active_chain(side[0].id()));
  EXPECT_TRUE(cs->in_active_chain(main[2].id()));

  const auto times = cs->recent_times(main[3].id(), 11);
  ASSERT_EQ(times.size(), 5u);  // genesis and four blocks
  EXPECT_EQ(times.front().time, cs->index_entry(genesis())->header.time);
  EXPECT_EQ(times.back().time, main[3].header.time);
  EXPECT_EQ(cs->recent_times(main[3].id(), 2).size(), 2u);

  auto wh = cs->work_hash_of(main[1].id());
  ASSERT_TRUE(wh);
  EXPECT_EQ(*wh, cs->index_entry(main[1].id())->work_hash);
  EXPECT_EQ(cs->work_hash_of(Hash256{}).error(),
            ChainError::corrupt("a voted block isn't indexed"));
  EXPECT_EQ(cs->index_entry(Hash256{}), nullptr);
}

}  // namespace
}  // namespace solvenby

namespace solvenby {
namespace {

// With a way to run beside readers (the node's), a block's connect and its
// write run while readers may read: whatever a reader reads then, in memory,
// the published record or the store, is still the old tip, even once the
// block's write is in; once add_block returns the new tip is there whole.
TEST(BesideReaders, ReadersSeeTheOldTipUntilTheMoveIsInMemory) {
  chain_testing::TempDir dir;
  TipMoveHooks hooks;
  hooks.stake_step = [](const ChainState& s, StakeStepInput& in) {
    return s.finality_stake_step(in);
  };
  auto made = ChainState::create(dir.path() / "chain", regtest(), hooks);
  ASSERT_TRUE(made) << made.error().debug();
  ChainState& cs = *made;
  AcceptChain maker(regtest());
  const auto blocks = maker.branch(cs.genesis_id(), 3);
  cs.chain_lock().assert_held();  // the test owns the state
  ASSERT_TRUE(cs.add_block(blocks[0], kLateNow));
  ASSERT_TRUE(cs.add_block(blocks[1], kLateNow));
  const Block& next = blocks[2];
  const Hash256 old_tip = cs.tip();
  const OutPoint created{next.transactions[0].txid(), 0};
  const std::shared_ptr<BlockReader> live = cs.store().block_reader();

  int stretches = 0, after_write = 0;
  cs.set_beside_readers([&](const std::function<void()>& stretch) {
    stretch();
    ++stretches;
    if (auto b = live->get_block(next.id().bytes); b && *b) ++after_write;
    EXPECT_EQ(cs.tip(), old_tip);
    EXPECT_EQ(cs.tip_height(), 2u);
    EXPECT_EQ(cs.tip_board()->read()->id, old_tip);
    auto coin = cs.read_coin(created);
    ASSERT_TRUE(coin) << coin.error().debug();
    EXPECT_FALSE(*coin) << "a coin of the new block seen before its tip";
  });
  auto added = cs.add_block(next, kLateNow);
  ASSERT_TRUE(added) << added.error().debug();
  EXPECT_EQ(added->kind, AddOutcome::Connected);
  // The branch's finality, the connect, and the commit's build and write.
  EXPECT_EQ(stretches, 3);
  EXPECT_EQ(after_write, 1);
  EXPECT_EQ(cs.tip(), next.id());
  EXPECT_EQ(cs.tip_board()->read()->id, next.id());
  auto coin = cs.read_coin(created);
  ASSERT_TRUE(coin);
  EXPECT_TRUE(*coin);
}

}  // namespace
}  // namespace solvenby
