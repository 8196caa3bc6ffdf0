// The published tip follows the chain state through connects, stored side
// blocks, reorganisations (to a higher and to a lower tip) and a reload,
// and a reader on another thread only ever sees whole records of real tips.
// The chain's status in the record (final height, totals, upgrade signals,
// conflicting final branch, withdrawal horizon) is what the chain state
// answers under its lock at every step, its memos notwithstanding.
#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <thread>
#include <vector>

#include "chain/chain_state.h"
#include "chain/testing/accept_chain.h"
#include "chain/testing/state_access.h"
#include "chain/testing/temp_dir.h"

namespace solvenby {

// Failures show the record's fields, not its bytes.
void PrintTo(const TipSnapshot& t, std::ostream* os) {
  *os << "{height " << t.height << ", id " << t.id.hex() << ", time " << t.time << ", final ";
  if (t.final_height) *os << *t.final_height; else *os << "none";
  *os << ", issued " << t.totals.issued << ", reserve " << t.totals.reserve << ", signals [";
  for (std::uint8_t b : t.upgrade_signals) *os << ' ' << int{b};
  *os << " ], conflict " << (t.finality_conflict ? "yes" : "no") << ", horizon ";
  if (t.withdrawal_horizon) *os << *t.withdrawal_horizon; else *os << "none";
  *os << "}";
}

namespace {

using chain_testing::AcceptChain;
using chain_testing::kLateNow;

const NetworkParams& regtest() { return NetworkParams::of(Network::regtest); }

TipMoveHooks hooks() {
  TipMoveHooks h;
  h.stake_step = [](const ChainState& s, StakeStepInput& in) { return s.finality_stake_step(in); };
  return h;
}

// The tip fields of a record, its status left at the defaults.
TipSnapshot tip_fields(const Hash256& id, std::uint64_t height, const U512& work,
                       std::uint64_t time) {
  TipSnapshot t;
  t.id = id;
  t.height = height;
  t.chain_work = work;
  t.time = time;
  return t;
}
TipSnapshot tip_fields(const TipSnapshot& s) { return tip_fields(s.id, s.height, s.chain_work, s.time); }

// The tip fields the board should hold for the tip `id` of `cs`.
TipSnapshot record_of(const ChainState& cs, const Hash256& id) {
  const IndexEntry& e = cs.block_index().at(id);
  return tip_fields(id, e.height, e.chain_work, e.header.time);
}

// The whole record for the tip of `cs`, each status field from the chain
// state's own query.
TipSnapshot full_record(const ChainState& cs) {
  TipSnapshot t = record_of(cs, cs.tip());
  if (auto f = cs.final_height()) t.final_height = *f;
  t.totals = cs.totals();
  t.upgrade_signals = cs.upgrade_signals();
  t.finality_conflict = cs.finality_conflict();
  if (auto next = cs.tip_finality_state(); next && *next) {
    t.withdrawal_horizon = (*next)->withdrawal_horizon(cs.params(), t.height);
  }
  return t;
}

// A store whose next `fail_reads` reads of one column family fail.
class FlakyReads final : public ChainStore {
 public:
  FlakyReads(std::unique_ptr<ChainStore> inner, ColumnFamily cf, int fail_reads)
      : inner_(std::move(inner)), cf_(cf), fail_reads_(fail_reads) {}
  Result<std::optional<Bytes>, std::string> get(ColumnFamily cf, ByteView key) const override {
    if (cf == cf_ && fail_reads_ > 0) {
      --fail_reads_;
      return fail(std::string("read error"));
    }
    return inner_->get(cf, key);
  }
  Result<void, std::string> write(StoreBatch batch) override {
    return inner_->write(std::move(batch));
  }
  Result<std::vector<KeyValue>, std::string> scan(ColumnFamily cf) const override {
    return inner_->scan(cf);
  }
  std::shared_ptr<BlockReader> block_reader() const override { return inner_->block_reader(); }

 private:
  std::unique_ptr<ChainStore> inner_;
  ColumnFamily cf_;
  mutable int fail_reads_;
};

class TipBoardTest : public ::testing::Test {
 protected:
  TipBoardTest() { open(); }

  void open() {
    cs.reset();
    auto loaded = ChainState::create(dir.path() / "chain", regtest(), hooks());
    ASSERT_TRUE(loaded) << loaded.error().debug();
    cs.emplace(std::move(*loaded));
  }

  // Adds `b`; on return the board holds exactly the chain's tip.
  void add(const Block& b) {
    cs->chain_lock().assert_held();  // the test owns the state
    auto r = cs->add_block(b, kLateNow);
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_EQ(*cs->tip_board()->read(), full_record(*cs)) << "height " << cs->tip_height();
  }
  void add_all(const std::vector<Block>& blocks) {
    for (const Block& b : blocks) add(b);
  }

  chain_testing::TempDir dir;
  AcceptChain maker{regtest()};
  std::optional<ChainState> cs;
};

TEST_F(TipBoardTest, FollowsConnectsReorganisationsAndReloads) {
  const std::shared_ptr<const TipBoard> board = cs->tip_board();
  EXPECT_EQ(*board->read(), full_record(*cs));
  EXPECT_EQ(board->read()->height, 0u);

  // A reader that keeps every record it sees change to, with one last read
  // once told the moves are over.
  std::atomic<bool> done{false};
  std::vector<std::shared_ptr<const TipSnapshot>> seen;
  std::thread reader([&] {
    std::shared_ptr<const TipSnapshot> last;
    for (bool over = false; !over;) {
      over = done.load();
      std::shared_ptr<const TipSnapshot> now = board->read();
      if (now != last) seen.push_back(now);
      last = std::move(now);
    }
  });

  const Hash256 genesis = cs->tip();
  // Two blocks on time, then two late ones that add no work.
  std::vector<Block> main = maker.branch(genesis, 2, 1);
  maker.spacing = 700;
  for (int i = 0; i < 2; ++i) main.push_back(maker.next(main.back().id(), 1));
  maker.spacing = 60;
  add_all(main);
  EXPECT_EQ(board->read()->id, main.back().id());
  EXPECT_EQ(board->read()->height, 4u);

  // One block on time above height 2 has more work than the late pair:
  // the board goes down with the chain, to height 3.
  const Block lower = maker.next(main[1].id(), 2);
  add(lower);
  EXPECT_EQ(board->read()->id, lower.id());
  EXPECT_EQ(board->read()->height, 3u);

  // A branch from genesis: stored blocks leave the board alone until the
  // branch has more work, which moves it there (three blocks taken off).
  const std::vector<Block> side = maker.branch(genesis, 4, 3);
  add_all({side.begin(), side.end() - 1});
  EXPECT_EQ(board->read()->id, lower.id());
  add(side.back());
  EXPECT_EQ(board->read()->id, side.back().id());
  EXPECT_EQ(board->read()->height, 4u);

  done.store(true);
  reader.join();
  ASSERT_FALSE(seen.empty());
  for (const auto& s : seen) {
    ASSERT_TRUE(cs->block_index().contains(s->id));
    // Never the id of one tip with the rest of another.
    EXPECT_EQ(tip_fields(*s), record_of(*cs, s->id));
  }
  EXPECT_EQ(*seen.back(), full_record(*cs));  // the last move, seen

  // A reloaded state publishes its stored tip on a board of its own.
  const TipSnapshot before = *board->read();
  open();
  EXPECT_EQ(*cs->tip_board()->read(), before);
}

// The status fields through a chain that completes an activation window
// signalling an unknown upgrade bit, a reorganisation that swaps blocks of
// that same window for ones without the bit, and a reload of a stored final
// epoch floor and conflicting final branch.
TEST_F(TipBoardTest, StatusFollowsConnectsReorganisationsAndReload) {
  constexpr std::uint8_t kBit = 4;  // no regtest deployment uses it
  const std::uint64_t window = regtest().activation_window;
  const Hash256 genesis = cs->tip();

  // Every block of the first window signals, so the bit shows once the
  // window completes (add checks every step on the way).
  maker.signal_bits = std::uint32_t{1} << (kBit + 8);
  const std::vector<Block> main = maker.branch(genesis, window + 4, 1);
  add_all(main);
  EXPECT_EQ(cs->tip_board()->read()->upgrade_signals, std::vector<std::uint8_t>{kBit});
  EXPECT_GT(cs->tip_board()->read()->totals.issued, 0u);

  // A longer branch from below the threshold's reach: the window's end now
  // holds blocks without the bit, too few signal, and the bit goes.
  maker.signal_bits = 0;
  const std::uint64_t fork = window - 50;
  const std::vector<Block> side = maker.branch(main[fork - 1].id(), window + 8 - fork, 2);
  add_all(side);
  ASSERT_EQ(cs->tip(), side.back().id());
  EXPECT_TRUE(cs->tip_board()->read()->upgrade_signals.empty());

  // Status stored beside the chain, picked up by a reload.
  FinalityConflict conflict;
  conflict.our_epoch = 3;
  conflict.our_checkpoint = cs->active_id_at(15);
  conflict.their_epoch = 4;
  conflict.their_checkpoint = main[19].id();
  conflict.branch_tip = main.back().id();
  conflict.fork_height = fork;
  conflict.validated = true;
  StoreBatch batch;
  batch.put(ColumnFamily::Meta, meta_key::name(meta_key::kFfgFinal), meta::encode_u64(3));
  batch.put(ColumnFamily::Meta, meta_key::name(meta_key::kFfgConflict),
            meta::encode_ffg_conflict(conflict));
  ASSERT_TRUE(chain_testing::ChainStateAccess::store(*cs).write(std::move(batch)));
  open();
  const std::shared_ptr<const TipSnapshot> loaded = cs->tip_board()->read();
  EXPECT_EQ(*loaded, full_record(*cs));
  EXPECT_EQ(loaded->finality_conflict, conflict);
  EXPECT_EQ(loaded->final_height, 3 * regtest().epoch_length);
  EXPECT_TRUE(loaded->withdrawal_horizon);

  // The next connect carries them on.
  add(maker.next(cs->tip(), 2));
  EXPECT_EQ(cs->tip_board()->read()->finality_conflict, conflict);
}

// A store read error while the tip's finality state is replayed leaves the
// final height out of that record only: the next publish reads it again.
TEST_F(TipBoardTest, FailedFinalityReadIsTriedAgainByTheNextPublish) {
  add_all(maker.branch(cs->tip(), 3, 1));  // below the first epoch's end: no stored state
  const TipSnapshot whole = *cs->tip_board()->read();
  ASSERT_TRUE(whole.final_height);
  cs.reset();

  // Loading reads no block before its publish, whose replay of the tip's
  // finality state reads the first one and fails.
  auto rocks = RocksChainStore::open(dir.path() / "chain");
  ASSERT_TRUE(rocks);
  auto loaded = ChainState::load(
      std::make_unique<FlakyReads>(std::make_unique<RocksChainStore>(std::move(*rocks)),
                                   ColumnFamily::Blocks, 1),
      regtest(), hooks());
  ASSERT_TRUE(loaded) << loaded.error().debug();
  cs.emplace(std::move(*loaded));
  EXPECT_FALSE(cs->tip_board()->read()->final_height);

  cs->chain_lock().assert_held();  // the test owns the state
  cs->publish_tip();
  EXPECT_EQ(*cs->tip_board()->read(), whole);
}

}  // namespace
}  // namespace solvenby
