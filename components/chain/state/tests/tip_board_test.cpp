// The published tip follows the chain state through connects, stored side
// blocks, reorganisations (to a higher and to a lower tip) and a reload,
// and a reader on another thread only ever sees whole records of real tips.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "chain/state/chain_state.h"
#include "chain/testing/accept_chain.h"
#include "chain/testing/temp_dir.h"

namespace solvenby {
namespace {

using chain_testing::AcceptChain;
using chain_testing::kLateNow;

const NetworkParams& regtest() { return NetworkParams::of(Network::regtest); }

TipMoveHooks hooks() {
  TipMoveHooks h;
  h.stake_step = [](const ChainState& s, StakeStepInput& in) { return s.finality_stake_step(in); };
  return h;
}

// The record the board should hold for the tip `id` of `cs`.
TipSnapshot record_of(const ChainState& cs, const Hash256& id) {
  const IndexEntry& e = cs.block_index.at(id);
  return TipSnapshot{id, e.height, e.chain_work, e.header.time};
}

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
    auto r = cs->add_block(b, kLateNow);
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_EQ(*cs->tip_board->read(), record_of(*cs, cs->tip()));
  }
  void add_all(const std::vector<Block>& blocks) {
    for (const Block& b : blocks) add(b);
  }

  chain_testing::TempDir dir;
  AcceptChain maker{regtest()};
  std::optional<ChainState> cs;
};

TEST_F(TipBoardTest, FollowsConnectsReorganisationsAndReloads) {
  const std::shared_ptr<const TipBoard> board = cs->tip_board;
  EXPECT_EQ(*board->read(), record_of(*cs, cs->tip()));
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
    ASSERT_TRUE(cs->block_index.contains(s->id));
    EXPECT_EQ(*s, record_of(*cs, s->id));  // never the id of one tip with the rest of another
  }
  EXPECT_EQ(*seen.back(), record_of(*cs, side.back().id()));  // the last move, seen

  // A reloaded state publishes its stored tip on a board of its own.
  const TipSnapshot before = *board->read();
  open();
  EXPECT_EQ(*cs->tip_board->read(), before);
}

}  // namespace
}  // namespace solvenby
