/*
 * Tests release_checkpoint::describe, which picks a voter period's start as a checkpoint or judges
 * a height it is given. A height qualifies when it is final or at least 100 blocks below the tip;
 * periods are 144 blocks on mainnet and 10 on regtest. The Checkpoints fixture stores 250 blocks
 * once and shortens the active chain in memory to the tip a case needs. The final height and the
 * stake-root records come from callbacks, so a test can fix them or make them fail without running
 * finality.
 */
#include "chain/finality/release_checkpoint.h"

#include <gtest/gtest.h>

#include "chain/store/block_undo.h"
#include "chain/testing/chain_builder.h"
#include "chain/testing/state_access.h"
#include "chain/testing/temp_dir.h"

namespace solvenby {

// gtest finds this by argument-dependent lookup, which doesn't look into an unnamed namespace, so
// it has to stay in the enclosing one.
void PrintTo(const CheckpointError& e, std::ostream* os) {
  *os << e.message();
}

namespace {

using namespace chain_testing;

// 250 stored blocks above genesis, each with an undo record whose issued
// amount is 1000 + its height; tests cut the active chain to the tip they
// need.
class Checkpoints {
 public:
  explicit Checkpoints(Network net) {
    const NetworkParams& params = NetworkParams::of(net);
    auto s = RocksChainStore::open(dir_ / "chain");
    EXPECT_TRUE(s);
    // Runs on the still empty store, before blocks are added; the loaded state is dropped at once.
    EXPECT_TRUE(ChainState::load(std::make_unique<RocksChainStore>(*s), params));
    blocks_ = extend_from_genesis(*s, params, 250);
    StoreBatch b;
    for (const BuiltBlock& bb : blocks_) {
      BlockUndo u;
      // Ties the amount to the height, so that reading the undo record of a wrong block shows up
      // in `issued`.
      u.issued = 1000 + bb.entry.height;
      b.put(ColumnFamily::Undo, key_of(bb.id), u.encode());
    }
    EXPECT_TRUE(s->write(std::move(b)));
    // The state under test is loaded only now, after the blocks and undo records have been
    // written.
    auto st = ChainState::load(std::make_unique<RocksChainStore>(*s), params);
    EXPECT_TRUE(st) << st.error().message();
    state.emplace(std::move(*st));
  }

  // Genesis sits at index 0, so a tip at 95 keeps 96 entries. Blocks above it stay in the store
  // and the index. `tip` must not exceed 250, or the resize would add entries instead of cutting.
  void cut_to(std::uint64_t tip) {
    chain_testing::ChainStateAccess::active_chain(*state).resize(tip + 1);
  }

  // Sources with a fixed final height whose stake-root records carry the
  // asked height in voting_total.
  CheckpointSources sources(std::uint64_t final_height) {
    CheckpointSources s;
    s.final_height = [final_height]() -> Result<std::uint64_t, ChainError> { return final_height; };
    s.stake_root_record =
        [this](std::uint64_t h) -> Result<std::optional<StakeRootRecord>, ChainError> {
      // Logs the query, so a test can check which heights were asked for and how often. The
      // callback holds `this`, so the fixture must outlive the sources.
      asked_roots.push_back(h);
      StakeRootRecord r = stake_root::empty();
      r.voting_total = h;
      return std::optional<StakeRootRecord>(r);
    };
    return s;
  }

  // Declared first and so destroyed last, after the state that uses the store inside it.
  TempDir dir_;
  std::vector<BuiltBlock> blocks_;
  std::optional<ChainState> state;
  std::vector<std::uint64_t> asked_roots;
};

struct Case {
  const char* name;
  Network net;
  std::uint64_t tip;
  std::uint64_t final_height;
  // Empty lets describe choose the height itself.
  std::optional<std::uint64_t> asked;
  // Either the chosen height and whether it is final, or the error.
  std::optional<std::pair<std::uint64_t, bool>> chosen;
  std::optional<CheckpointError> error;
};

TEST(ReleaseCheckpoint, ChoosesOrRefusesHeights) {
  using E = CheckpointError;
  // With a mainnet tip at 250, height 144 is 106 deep and qualifies without being final; with the
  // tip at 200 it is only 56 deep. Finality beats depth: on regtest with tip 250 and final height
  // 35, the choice is 30, although 150 is exactly 100 deep. The boundary is inclusive: 20 passes
  // under a tip at 120 and fails at 119.
  const Case cases[] = {
      {"regtest, nothing deep or final", Network::regtest, 95, 0, {}, {}, E::none_qualifies(95)},
      {"mainnet, deep but not final", Network::mainnet, 250, 0, {}, std::pair{144, false}, {}},
      {"mainnet, final preferred", Network::mainnet, 250, 150, {}, std::pair{144, true}, {}},
      {"regtest, final close to the tip", Network::regtest, 95, 95, {}, std::pair{90, true}, {}},
      {"regtest, final below a deeper start",
       Network::regtest,
       250,
       35,
       {},
       std::pair{30, true},
       {}},
      {"regtest, tip exactly 100 deep", Network::regtest, 110, 0, {}, std::pair{10, false}, {}},
      {"given 0", Network::mainnet, 250, 0, 0, {}, E::not_at_period_start(0, 144)},
      {"given 145", Network::mainnet, 250, 0, 145, {}, E::not_at_period_start(145, 144)},
      {"given above the tip", Network::mainnet, 250, 0, 288, {}, E::beyond_tip(288, 250)},
      {"given too shallow", Network::mainnet, 200, 0, 144, {}, E::too_shallow(144, 56)},
      {"given final at the tip", Network::mainnet, 144, 144, 144, std::pair{144, true}, {}},
      {"given 100 deep", Network::regtest, 120, 0, 20, std::pair{20, false}, {}},
      {"given 99 deep", Network::regtest, 119, 0, 20, {}, E::too_shallow(20, 99)},
  };
  for (const Case& k : cases) {
    // Built anew for each case, because cutting the chain can't be undone and asked_roots keeps
    // growing.
    Checkpoints c(k.net);
    c.cut_to(k.tip);
    auto r = release_checkpoint::describe(*c.state, c.sources(k.final_height), k.asked);
    if (k.error) {
      ASSERT_FALSE(r) << k.name;
      EXPECT_EQ(r.error(), *k.error) << k.name;
      continue;
    }
    ASSERT_TRUE(r) << k.name << ": " << r.error().message();
    const auto [h, fin] = *k.chosen;
    // blocks_ starts at height 1, so the block at h is at h - 1.
    const BuiltBlock& b = c.blocks_[h - 1];
    EXPECT_EQ(r->network, network_name(k.net)) << k.name;
    EXPECT_EQ(r->height, h) << k.name;
    EXPECT_EQ(r->final, fin) << k.name;
    EXPECT_EQ(r->id, b.id) << k.name;
    EXPECT_EQ(r->chain_work, b.entry.chain_work) << k.name;
    EXPECT_EQ(r->issued, 1000 + h) << k.name;
    EXPECT_EQ(r->tip_height, k.tip) << k.name;
    // Finality can't reach past the tip: tip 250 with final height 35 gives 35, tip 250 with 150
    // gives 150.
    EXPECT_EQ(r->final_limit, std::min(k.tip, k.final_height)) << k.name;
    // The record of the period before the checkpoint.
    const std::uint64_t interval = NetworkParams::of(k.net).snapshot_interval;
    // Exactly one query is allowed. For a checkpoint at 90 on regtest it asks for height 80; for
    // 144 on mainnet, for height 0.
    EXPECT_EQ(c.asked_roots, std::vector<std::uint64_t>{h - interval}) << k.name;
    EXPECT_EQ(r->stake_root.voting_total, h - interval) << k.name;
  }
}

TEST(ReleaseCheckpoint, FailuresOfWhatItReads) {
  Checkpoints c(Network::regtest);
  {
    CheckpointSources s = c.sources(0);
    s.final_height = []() -> Result<std::uint64_t, ChainError> {
      return fail(ChainError::store("disk gone"));
    };
    // A failing source ends the call, and its message is passed on unchanged.
    EXPECT_EQ(release_checkpoint::describe(*c.state, s, std::nullopt).error(),
              CheckpointError::from_text(ChainError::store("disk gone").message()));
  }
  {
    CheckpointSources s = c.sources(0);
    s.stake_root_record = [](std::uint64_t) -> Result<std::optional<StakeRootRecord>, ChainError> {
      return std::optional<StakeRootRecord>();
    };
    // Height 100 is a period start 150 blocks below the tip, so it passes the height checks and
    // the call gets as far as reading records. A source that succeeds without a record counts as a
    // gap in the chain.
    EXPECT_EQ(release_checkpoint::describe(*c.state, s, 100).error(),
              CheckpointError::from_text("active chain has a gap"));
    s.stake_root_record = [](std::uint64_t) -> Result<std::optional<StakeRootRecord>, ChainError> {
      return fail(ChainError::corrupt("stake root damaged"));
    };
    EXPECT_EQ(release_checkpoint::describe(*c.state, s, 100).error(),
              CheckpointError::from_text(ChainError::corrupt("stake root damaged").message()));
  }
  // A block without its undo record, and one missing from the index.
  StoreBatch b;
  b.del(ColumnFamily::Undo, key_of(c.state->active_id_at(100)));
  ASSERT_TRUE(chain_testing::ChainStateAccess::store(*c.state).write(std::move(b)));
  EXPECT_EQ(
      release_checkpoint::describe(*c.state, c.sources(0), 100).error(),
      CheckpointError::from_text(ChainError::corrupt("active block has no undo record").message()));
  // Height 110 still has its undo record, so the index entry is the one thing missing here.
  chain_testing::ChainStateAccess::block_index(*c.state).erase(c.state->active_id_at(110));
  EXPECT_EQ(release_checkpoint::describe(*c.state, c.sources(0), 110).error(),
            CheckpointError::from_text("active chain has a gap"));
}

// too_shallow takes the depth, not the tip: 144 under a tip at 200 is 200 - 144 = 56.
TEST(ReleaseCheckpoint, ErrorTexts) {
  const std::pair<CheckpointError, const char*> cases[] = {
      {CheckpointError::not_at_period_start(145, 144),
       "height 145 isn't at a voter period's start (a multiple of 144 above 0)"},
      {CheckpointError::beyond_tip(288, 250), "height 288 is beyond the chain tip (250)"},
      {CheckpointError::too_shallow(144, 56),
       "height 144 isn't final and is only 56 blocks below the tip; a checkpoint needs finality "
       "or at least 100"},
      {CheckpointError::none_qualifies(95),
       "no voter period's start is final or at least 100 blocks below the tip (95) yet"},
      {CheckpointError::from_text("active chain has a gap"), "active chain has a gap"},
  };
  for (const auto& [e, text] : cases) EXPECT_EQ(e.message(), text);
}

}  // namespace
}  // namespace solvenby
