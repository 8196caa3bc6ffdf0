/*
 * Moves a chain tip up, down and across branches over a store on disk, and checks that the store
 * ends up byte for byte where it should. The fixture puts a store whose writes can fail between
 * the state and the database, then builds blocks on the state, so its setup steps must run in that
 * order. The tests compare dumps of the columns, running totals and error values from moves
 * prepared, committed or refused. A separate test forks a process that keeps committing, kills it,
 * and reopens the folder to see which tip it holds.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "chain/chain_state.h"
#include "chain/testing/move_chain.h"
#include "chain/testing/state_access.h"
#include "chain/testing/temp_dir.h"
#include "common/testing/child_process.h"
#include "common/worker_pool.h"

namespace solvenby {
namespace {

using chain_testing::dump;
using chain_testing::move_to;
using chain_testing::MoveChain;

const NetworkParams& regtest() {
  return NetworkParams::of(Network::regtest);
}

// A store whose writes can be made to fail.
class FailingStore final : public ChainStore {
 public:
  explicit FailingStore(std::unique_ptr<ChainStore> inner) : inner_(std::move(inner)) {}
  // A test flips this through the fixture's raw pointer while the state owns the store. Reads and
  // scans go on working while it is set, so the state can be compared right after a failed write.
  bool fail_writes = false;
  Result<std::optional<Bytes>, std::string> get(ColumnFamily cf, ByteView key) const override {
    return inner_->get(cf, key);
  }
  Result<void, std::string> write(StoreBatch batch) override {
    // Fails before the inner store sees the batch, so a refused write leaves nothing half done
    // underneath.
    if (fail_writes) return fail(std::string("disk full"));
    return inner_->write(std::move(batch));
  }
  Result<std::vector<KeyValue>, std::string> scan(ColumnFamily cf) const override {
    return inner_->scan(cf);
  }
  std::shared_ptr<BlockReader> block_reader() const override { return inner_->block_reader(); }

 private:
  std::unique_ptr<ChainStore> inner_;
};

class TipMove : public ::testing::Test {
 protected:
  void SetUp() override {
    auto rocks = RocksChainStore::open(dir.path() / "chain");
    ASSERT_TRUE(rocks);
    auto inner = std::make_unique<RocksChainStore>(std::move(*rocks));
    auto failing = std::make_unique<FailingStore>(std::move(inner));
    // Taken before ownership passes into load: the unique_ptr changes hands, but the object it
    // points to stays where it is.
    store = failing.get();
    auto loaded = ChainState::load(std::move(failing), regtest(), TipMoveHooks{});
    ASSERT_TRUE(loaded) << loaded.error().debug();
    cs.emplace(std::move(*loaded));
    chain.emplace(*cs);
  }
  const Hash256& genesis() const { return cs->genesis_id(); }

  // Members are destroyed in reverse order of declaration: the block builder goes before the state
  // it was built on, and the state with its store goes before the directory that holds the data.
  chain_testing::TempDir dir;
  FailingStore* store = nullptr;
  std::optional<ChainState> cs;
  std::optional<MoveChain> chain;
};

TEST_F(TipMove, ConnectingThenDisconnectingRestoresEveryColumnByteForByte) {
  const std::uint64_t n = regtest().coinbase_maturity + 12;  // blocks with spends at the top
  const auto ids = chain->extend(genesis(), n, 0);
  // Dumped once the blocks are made, while the tip is still genesis, so that whatever making them
  // stored stands on both sides of the final comparison.
  const auto before = dump(cs->store());
  const ChainTotals totals_before = cs->totals();
  const FundTotals funds_before = cs->fund_totals();

  // One block at a time up, then everything down in one move.
  for (const Hash256& id : ids) ASSERT_TRUE(move_to(*cs, id));
  EXPECT_EQ(cs->tip(), ids.back());
  EXPECT_GT(cs->totals().issued, 0u);
  EXPECT_GT(cs->fund_totals().dev_fund, 0u);
  // The recount is given just the store and the parameters, so it can't lean on the totals kept in
  // memory and shows up any drift between the two.
  auto recount = ChainState::recompute_fund_totals(cs->store(), regtest());
  ASSERT_TRUE(recount);
  EXPECT_EQ(*recount, cs->fund_totals());

  // One change set undoes n blocks here, so the later undo steps work on coins and delegation
  // records that exist only in the set's overlay, not yet in the store.
  auto down = move_to(*cs, genesis());
  ASSERT_TRUE(down) << down.error().debug();
  EXPECT_EQ(down->disconnected.size(), n);
  EXPECT_EQ(cs->active_ids().size(), 1u);
  EXPECT_EQ(cs->totals(), totals_before);
  EXPECT_EQ(cs->fund_totals(), funds_before);
  EXPECT_EQ(dump(cs->store()), before);
}

// With the state's checks and coin reads on pools, every move leaves the
// store as the calling thread alone does.
TEST_F(TipMove, MovesOnAPoolMatchTheSerialMoves) {
  const auto ids = chain->extend(genesis(), regtest().coinbase_maturity + 6, 0);
  std::vector<std::vector<std::vector<KeyValue>>> serial;
  for (const Hash256& id : ids) {
    ASSERT_TRUE(move_to(*cs, id));
    // serial[k] is the whole store after ids[k] became the tip, the reference for the same height
    // on each pool.
    serial.push_back(dump(cs->store()));
  }
  ASSERT_TRUE(move_to(*cs, genesis()));
  const auto at_genesis = dump(cs->store());
  for (std::size_t threads : {2u, 15u}) {
    WorkerPool pool(threads, "test");
    cs->run_moves_on(&pool);
    for (std::size_t k = 0; k < ids.size(); ++k) {
      ASSERT_TRUE(move_to(*cs, ids[k]));
      EXPECT_EQ(dump(cs->store()), serial[k]) << k << " on " << threads;
    }
    ASSERT_TRUE(move_to(*cs, genesis()));
    EXPECT_EQ(dump(cs->store()), at_genesis) << threads;
    // The state was given a bare pointer, and the pool dies at the end of this pass, so it is
    // detached first.
    cs->run_moves_on(nullptr);
  }
}

TEST_F(TipMove, ReorganisationMatchesConnectingTheBranchDirectly) {
  const std::uint64_t common = regtest().coinbase_maturity + 2;
  const auto trunk = chain->extend(genesis(), common, 0);
  // Two branches leave the same block, 6 and 8 blocks long. Going from the tip of a to the tip of
  // b therefore undoes 6 blocks and connects 8.
  const auto a = chain->extend(trunk.back(), 6, 1);
  const auto b = chain->extend(trunk.back(), 8, 2);

  ASSERT_TRUE(move_to(*cs, trunk.back()));
  const auto at_fork = dump(cs->store());
  ASSERT_TRUE(move_to(*cs, b.back()));
  // The reference for branch b, reached from the fork before branch a has ever been connected. The
  // later reorganisation must leave no trace of a in it.
  const auto on_b = dump(cs->store());
  const ChainTotals totals_b = cs->totals();

  // Back to the fork, over to a, then reorganise to b in one move.
  ASSERT_TRUE(move_to(*cs, trunk.back()));
  EXPECT_EQ(dump(cs->store()), at_fork);
  ASSERT_TRUE(move_to(*cs, a.back()));
  auto report = move_to(*cs, b.back());
  ASSERT_TRUE(report) << report.error().debug();
  EXPECT_EQ(report->disconnected.size(), a.size());
  EXPECT_EQ(report->connected.size(), b.size());
  EXPECT_EQ(report->disconnected.front().id(), a.back());  // the old tip first
  EXPECT_EQ(report->connected.back().id(), b.back());
  EXPECT_EQ(dump(cs->store()), on_b);
  EXPECT_EQ(cs->totals(), totals_b);
  EXPECT_EQ(cs->tip(), b.back());
}

TEST_F(TipMove, MovingToTheTipIsAnEmptyChangeSet) {
  // The tip is on the active chain, so the walk back stops at once: no branch to connect, and the
  // fork height already equals the tip's height, so nothing is undone either.
  auto out = cs->prepare_tip_move(cs->tip());
  auto* set = std::get_if<std::unique_ptr<ChangeSet>>(&out);
  ASSERT_NE(set, nullptr);
  EXPECT_TRUE((*set)->batch.empty());
  EXPECT_TRUE((*set)->connected.empty());
  EXPECT_TRUE((*set)->disconnected.empty());
  EXPECT_TRUE((*set)->coins.empty());
}

TEST_F(TipMove, AFlaggedBlockMakesTheRestOfTheBranchInvalidWithoutReading) {
  const auto ids = chain->extend(genesis(), 4, 0);
  // The flag is set in the in-memory index alone. The move looks at the flags of the whole branch
  // before it reads a block, so the first block isn't connected in vain.
  chain_testing::ChainStateAccess::block_index(*cs).at(ids[1]).invalid = true;
  const auto before = dump(cs->store());
  auto out = cs->prepare_tip_move(ids.back());
  auto* bad = std::get_if<BranchInvalid>(&out);
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(bad->reason, ChainError::invalid_parent());
  // The first block comes before the flagged one and isn't named: an invalid block condemns its
  // descendants, not its ancestors.
  EXPECT_EQ(bad->ids, (std::vector<Hash256>{ids[1], ids[2], ids[3]}));
  EXPECT_EQ(dump(cs->store()), before);
  EXPECT_EQ(cs->tip(), genesis());
}

TEST_F(TipMove, ABrokenRuleNamesTheBlockAndEverythingAfterIt) {
  const auto ids = chain->extend(genesis(), 3, 0);
  // Block 2's coinbase overpays: rewrite it under its id.
  Block bad = chain->block(ids[1]);
  bad.transactions.front().outputs.back().amount += 1;
  StoreBatch b;
  b.put(ColumnFamily::Blocks, chain_testing::key_of(ids[1]), bad.encode());
  ASSERT_TRUE(chain_testing::ChainStateAccess::store(*cs).write(std::move(b)));
  const auto before = dump(cs->store());
  auto out = cs->prepare_tip_move(ids.back());
  auto* inv = std::get_if<BranchInvalid>(&out);
  ASSERT_NE(inv, nullptr);
  EXPECT_EQ(inv->reason.kind, ChainError::Kind::Invalid);
  EXPECT_EQ(inv->reason.block, BlockError::bad_finder_outputs());
  // Block 1 connects, block 2 fails at position 1 of the branch, so the last two of the three ids
  // are returned.
  EXPECT_EQ(inv->ids, (std::vector<Hash256>{ids[1], ids[2]}));
  // Block 1 had already been laid into the change set, but preparing a move writes nothing, so the
  // store hasn't moved.
  EXPECT_EQ(dump(cs->store()), before);
}

TEST_F(TipMove, AFailedWriteLeavesStoreAndMemoryAsTheyWere) {
  const auto ids = chain->extend(genesis(), 5, 0);
  // Starts in the middle so that both targets have work to do: ids[4] lies two blocks up and
  // genesis three blocks down.
  ASSERT_TRUE(move_to(*cs, ids[2]));
  const auto before = dump(cs->store());
  // Copied, so that the comparison is with the ids as they were and not with the state's own
  // range.
  const std::vector<Hash256> active(cs->active_ids().begin(), cs->active_ids().end());
  const ChainTotals totals = cs->totals();
  const FundTotals funds = cs->fund_totals();
  store->fail_writes = true;
  for (const Hash256& target : {ids[4], genesis()}) {
    auto r = move_to(*cs, target);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ChainError::store("disk full"));
    EXPECT_TRUE(std::ranges::equal(cs->active_ids(), active));
    EXPECT_EQ(cs->totals(), totals);
    EXPECT_EQ(cs->fund_totals(), funds);
  }
  store->fail_writes = false;
  EXPECT_EQ(dump(cs->store()), before);
  // The same move goes through once writes do, which shows the failed attempts left nothing behind
  // that blocks a retry.
  ASSERT_TRUE(move_to(*cs, ids[4]));
}

TEST_F(TipMove, MissingOrDamagedRecordsAreCorruptNotInvalid) {
  const auto ids = chain->extend(genesis(), 3, 0);
  ASSERT_TRUE(move_to(*cs, ids.back()));
  struct Case {
    const char* name;
    ColumnFamily cf;
    // Only its presence counts, not its content: when set, the old record is written back with one
    // zero byte appended.
    std::optional<Bytes> value;  // none: deleted
    std::string text;
  };
  const std::vector<Case> cases = {
      {"no undo", ColumnFamily::Undo, std::nullopt, "active block has no undo record"},
      {"undo with a byte more", ColumnFamily::Undo, Bytes{}, "trailing bytes after value"},
      {"no block", ColumnFamily::Blocks, std::nullopt, "indexed block has no data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case damages a record of the tip, the first block a move down has to undo, so the
    // error comes from the first step.
    const Bytes key = chain_testing::key_of(ids.back());
    auto old = cs->store().get(c.cf, key);
    ASSERT_TRUE(old && *old);
    StoreBatch b;
    if (c.value) {
      Bytes v = **old;
      v.push_back(0);
      b.put(c.cf, key, v);
    } else {
      b.del(c.cf, key);
    }
    ASSERT_TRUE(chain_testing::ChainStateAccess::store(*cs).write(std::move(b)));
    // Prepared but not committed, so the state is at the same tip for the next case.
    auto out = cs->prepare_tip_move(genesis());
    auto* e = std::get_if<ChainError>(&out);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(*e, ChainError::corrupt(c.text));
    // Put back so that the cases don't add up, and so that the real move to genesis at the end can
    // succeed.
    StoreBatch restore;
    restore.put(c.cf, key, **old);
    ASSERT_TRUE(chain_testing::ChainStateAccess::store(*cs).write(std::move(restore)));
  }
  EXPECT_TRUE(move_to(*cs, genesis()));
}

TEST_F(TipMove, BlockByBlockMovesRefuseBlocksThatDontExtendThem) {
  const auto a = chain->extend(genesis(), 2, 1);
  const auto b = chain->extend(genesis(), 1, 2);
  auto set = cs->begin_move();
  // A new move starts at the active tip, here genesis, and genesis can't be undone.
  EXPECT_EQ(cs->disconnect_block(*set).error(), ChainError::refused("nothing to disconnect"));
  // The parent of a[1] is a[0], while the move still stands on genesis.
  EXPECT_EQ(cs->connect_block(*set, a[1]).error(),
            ChainError::refused("block doesn't extend the move"));
  ASSERT_TRUE(cs->connect_block(*set, a[0]));
  // b[0] does extend genesis, but the move now stands on a[0]. The refusal comes before the set is
  // touched, so the set can still be used below.
  EXPECT_EQ(cs->connect_block(*set, b[0]).error(),
            ChainError::refused("block doesn't extend the move"));
  ASSERT_TRUE(cs->connect_block(*set, a[1]));
  cs->chain_lock().assert_held();  // the test owns the state
  auto report = cs->commit(std::move(set));
  ASSERT_TRUE(report);
  EXPECT_EQ(cs->tip(), a[1]);
}

// A child commits moves up and down a chain while the parent kills it at a
// point it cannot predict; every reopened store must sit at one of the tips
// with exactly that tip's coins, stakes and delegation records.
TEST(TipMoveKill, AStoreKilledDuringCommitsReopensAtAWholeTip) {
  chain_testing::TempDir dir;
  const auto folder = dir.path() / "chain";
  std::vector<Hash256> ids;
  std::map<Hash256, std::vector<std::vector<KeyValue>>> expected;  // coins, stakes, delegation
  {
    // This state is destroyed at the end of the scope, before a child or a later round creates
    // another on the same folder.
    auto cs = ChainState::create(folder, regtest(), TipMoveHooks{});
    ASSERT_TRUE(cs);
    MoveChain chain(*cs);
    ids = chain.extend(cs->tip(), regtest().coinbase_maturity + 8, 0);
    const auto record = [&] {
      expected[cs->tip()] = {*cs->store().scan(ColumnFamily::Utxo),
                             *cs->store().scan(ColumnFamily::Stakes),
                             *cs->store().scan(ColumnFamily::Delegation)};
    };
    record();
    for (const Hash256& id : ids) {
      ASSERT_TRUE(move_to(*cs, id));
      record();
    }
    ASSERT_TRUE(move_to(*cs, cs->genesis_id()));
  }
  // The rounds share one folder, so each child carries on from whatever tip the last kill left.
  for (int round = 0; round < 6; ++round) {
    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    // Read before the fork, because in the child getpid gives the child's own id.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::solvenby::process_testing::die_with_parent(parent);  // it runs until killed
      ::close(pipefd[0]);
      auto cs = ChainState::create(folder, regtest(), TipMoveHooks{});
      // _exit ends the child without running the exit handlers it copied from the test process.
      // The codes 2 and 3 tell a failed opening from a failed move in the parent's message.
      if (!cs) ::_exit(2);
      const char go = 'g';
      (void)!::write(pipefd[1], &go, 1);
      // Two passes of three climb by up to two blocks, the third drops to half the height, as does
      // any pass that starts at the top. From genesis the heights run 2, 4, 2, 4, 6, 3, so commits
      // both connect and disconnect.
      for (int loop = 0;; ++loop) {
        const Hash256 target =
            cs->tip_height() + 1 < ids.size() + 1 && loop % 3 != 2
                ? ids[std::min<std::size_t>(cs->tip_height() + 2, ids.size()) - 1]
                : cs->active_id_at(cs->tip_height() / 2);
        if (!move_to(*cs, target)) ::_exit(3);
      }
    }
    ::close(pipefd[1]);
    char go = 0;
    // Waits until the child has its state open. The parent has closed its own write end, so a
    // child that dies early gives a read of 0 and a failed assertion, not a hang.
    ASSERT_EQ(::read(pipefd[0], &go, 1), 1);
    ::close(pipefd[0]);
    // Let the child run a varying number of commits before the kill.
    for (int spin = 0; spin < (round + 1) * 3; ++spin) {
      // Opening a store in another folder serves as the delay: 3 openings in the first round, 18
      // in the last.
      auto probe = RocksChainStore::open(dir.path() / "probe");
      (void)probe;
    }
    ::kill(pid, SIGKILL);
    // The child must be gone before its folder is opened again, and it must have died by the
    // signal: an exit of its own means a move or the opening failed.
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended with " << WEXITSTATUS(status);

    auto cs = ChainState::create(folder, regtest(), TipMoveHooks{});
    ASSERT_TRUE(cs) << cs.error().debug();
    // Each height from genesis to the last block was recorded above, so a tip that isn't found is
    // one that was never committed.
    auto it = expected.find(cs->tip());
    ASSERT_NE(it, expected.end());
    EXPECT_EQ(*cs->store().scan(ColumnFamily::Utxo), it->second[0]);
    EXPECT_EQ(*cs->store().scan(ColumnFamily::Stakes), it->second[1]);
    EXPECT_EQ(*cs->store().scan(ColumnFamily::Delegation), it->second[2]);
    auto recount = ChainState::recompute_fund_totals(cs->store(), regtest());
    ASSERT_TRUE(recount);
    EXPECT_EQ(cs->fund_totals(), *recount);
  }
}

// The stake set a move works on: the stored stakes in outpoint order (their
// keys, the outpoints' encodings with the index little-endian, order them
// otherwise), with the move's coin changes laid over them.
TEST_F(TipMove, StakeSetLaysTheCoinChangesOverTheStoredStakesInOutpointOrder) {
  const auto op = [](std::uint8_t txid, std::uint32_t index) {
    OutPoint o;
    o.txid.bytes[0] = txid;
    o.index = index;
    return o;
  };
  const auto stake = [](const OutPoint& o, std::uint64_t amount) {
    StakeEntry e;
    e.outpoint = o;
    e.amount = amount;
    e.voting_key[0] = 2;
    e.effective_voting_key = e.voting_key;
    return e;
  };
  const auto stake_coin = [](std::uint64_t amount) -> CoinChange {
    OutputKind::Stake s;
    s.voting_key[0] = 3;
    return Coin{TxOutput{amount, Hash256{}, OutputKind(s)}, 7, false};
  };
  const CoinChange payment = Coin{TxOutput{5, Hash256{}, OutputKind(OutputKind::Payment{})}, 7, false};

  StoreBatch b;
  // The index 256 is encoded as 00 01 00 00 and 1 as 01 00 00 00, so the store hands out 1:256
  // before 1:1, the reverse of outpoint order.
  for (const StakeEntry& e : {stake(op(1, 256), 10), stake(op(1, 1), 11), stake(op(3, 0), 12)}) {
    codec::Writer k;
    e.outpoint.encode(k);
    b.put(ColumnFamily::Stakes, k.take(), codec::encode_to_bytes(e));
  }
  // Written straight into the stake column, without matching coins: the stake set is read from
  // that column and the overlay alone.
  ASSERT_TRUE(store->write(std::move(b)));

  struct Case {
    const char* name;
    CoinOverlay coins;
    std::vector<std::pair<OutPoint, std::uint64_t>> want;  // outpoint, amount
  };
  const std::vector<Case> cases = {
      {"no changes", {}, {{op(1, 1), 11}, {op(1, 256), 10}, {op(3, 0), 12}}},
      {"an unrelated payment and spend",
       {{op(2, 0), payment}, {op(9, 9), std::nullopt}},
       {{op(1, 1), 11}, {op(1, 256), 10}, {op(3, 0), 12}}},
      {"a stake spent", {{op(1, 256), std::nullopt}}, {{op(1, 1), 11}, {op(3, 0), 12}}},
      {"a stake replaced by a payment", {{op(1, 1), payment}}, {{op(1, 256), 10}, {op(3, 0), 12}}},
      {"new stakes between and after",
       {{op(2, 0), stake_coin(20)}, {op(4, 0), stake_coin(21)}},
       {{op(1, 1), 11}, {op(1, 256), 10}, {op(2, 0), 20}, {op(3, 0), 12}, {op(4, 0), 21}}},
      {"a stake written again",
       {{op(3, 0), stake_coin(30)}},
       {{op(1, 1), 11}, {op(1, 256), 10}, {op(3, 0), 30}}},
      {"every kind at once",
       {{op(0, 5), stake_coin(40)}, {op(1, 1), std::nullopt}, {op(1, 256), stake_coin(41)},
        {op(2, 2), payment}},
       {{op(0, 5), 40}, {op(1, 256), 41}, {op(3, 0), 12}}},
  };
  for (const Case& c : cases) {
    auto got = cs->stake_set_with(c.coins);
    ASSERT_TRUE(got) << c.name;
    std::vector<std::pair<OutPoint, std::uint64_t>> seen;
    for (const StakeEntry& e : *got) seen.emplace_back(e.outpoint, e.amount);
    // Comparing vectors checks the order as well as the contents.
    EXPECT_EQ(seen, c.want) << c.name;
  }
}

}  // namespace
}  // namespace solvenby
