// The drawn set against a staked regtest chain built by the node's own
// chain code: at every voter period start, the stakes the node's state
// pages serve give back the voting list its stake root commits to, the
// snapshot it stored for the next period, and the root in the header.
#include "light/periods/drawn_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "chain/chain_state.h"
#include "chain/testing/stake_chain.h"
#include "chain/testing/temp_dir.h"
#include "consensus/testing/stake_fixtures.h"
#include "light/periods/vote_lookups.h"

namespace solvenby {
namespace {

using chain_testing::StakeChain;

const NetworkParams& regtest() {
  return NetworkParams::of(Network::regtest);
}

bool by_outpoint(const StakeEntry& a, const StakeEntry& b) {
  return a.outpoint < b.outpoint;
}

class DrawnSetOnChain : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = ChainState::create(dir.path() / "chain", regtest());
    ASSERT_TRUE(loaded) << loaded.error().debug();
    cs.emplace(std::move(*loaded));
    cs->set_move_hooks(chain_tip_hooks());
    chain.emplace(*cs);
  }

  void grow(std::uint64_t height, const std::set<std::uint64_t>& stake_at = {},
            std::uint32_t silent = 0) {
    while (cs->tip_height() < height) {
      StakeChain::Options o;
      o.stake = stake_at.contains(cs->tip_height() + 1);
      o.silent = silent;
      auto r = chain->next(o);
      ASSERT_TRUE(r) << "height " << cs->tip_height() + 1 << ": " << r.error().debug();
    }
  }

  // The voting and other stakes of the period starting at w, as its state
  // pages serve them.
  std::pair<std::vector<StakeEntry>, std::vector<StakeEntry>> served(std::uint64_t w) {
    std::vector<StakeEntry> voting, other;
    for (std::uint32_t page = 0;; ++page) {
      const Hash256 root = cs->block_index().at(cs->active_id_at(w)).header.stake_root;
      auto rec = cs->stake_chunk(root, page);
      EXPECT_TRUE(rec && *rec) << "period " << w << " page " << page;
      if (!rec || !*rec) break;
      voting.insert(voting.end(), (*rec)->voting_stakes.begin(), (*rec)->voting_stakes.end());
      other.insert(other.end(), (*rec)->other_stakes.begin(), (*rec)->other_stakes.end());
      if ((*rec)->last) break;
    }
    return {voting, other};
  }

  chain_testing::TempDir dir;
  std::optional<ChainState> cs;
  std::optional<StakeChain> chain;
};

TEST_F(DrawnSetOnChain, EveryPeriodMatchesTheNodesRootAndSnapshot) {
  // Five stakes; once voting is on, staker 2 never votes and is dropped
  // from a later snapshot.
  const NetworkParams& p = regtest();
  const std::uint64_t L = p.snapshot_interval;
  bool saw_drop = false;
  bool saw_active = false;
  for (std::uint64_t w = L; w <= 180; w += L) {
    SCOPED_TRACE(w);
    // Each period is read while the node still keeps its pages.
    grow(w, {110, 115, 120, 125, 130}, w > 150 ? 2 : 0);
    auto [voting, other] = served(w);
    std::vector<StakeEntry> unspent = voting;
    unspent.insert(unspent.end(), other.begin(), other.end());
    std::sort(unspent.begin(), unspent.end(), by_outpoint);

    auto governing = cs->stake_snapshot_at(cs->active_id_at(w - 1));
    ASSERT_TRUE(governing) << governing.error().debug();
    std::vector<derive::VotedBlock> window;
    for (std::uint64_t k = w - L; k < w; ++k) {
      window.push_back({cs->block_index().at(cs->active_id_at(k)).work_hash,
                        chain->block(cs->active_id_at(k + 1)).votes});
    }
    const derive::DrawnSet ds = derive::drawn_set(unspent, w, **governing, window, p);

    std::sort(voting.begin(), voting.end(), by_outpoint);
    EXPECT_EQ(ds.drawn, voting);
    saw_drop = saw_drop || !ds.sits_out.empty();
    saw_active = saw_active || ds.active;

    // The stake root the header commits to.
    auto record = cs->stake_root_record(w);
    ASSERT_TRUE(record && *record);
    std::set<OutPoint> drawn;
    for (const StakeEntry& e : ds.drawn) drawn.insert(e.outpoint);
    std::vector<StakeEntry> rest;
    for (const StakeEntry& e : unspent) {
      if (!drawn.contains(e.outpoint)) rest.push_back(e);
    }
    const StakeRootRecord built =
        stake_root::build(ds.drawn, rest, ds.active ? 1 : 0, (*record)->registry);
    EXPECT_EQ(built, **record);
    EXPECT_EQ(stake_root::root_v3(built),
              cs->block_index().at(cs->active_id_at(w)).header.stake_root);

    // The period state's voting list is the snapshot the node took at w.
    PeriodState st;
    st.root = built;
    st.unspent = unspent;
    st.drawn = ds.drawn;
    st.sits_out = ds.sits_out;
    if (stake::snapshot_height(w + L, p) == w) {
      auto snap = cs->load_snapshot(cs->active_id_at(w), w, w);
      ASSERT_TRUE(snap) << snap.error().debug();
      EXPECT_EQ(stakes::voting_list(st), **snap);
    }
  }
  EXPECT_TRUE(saw_active);
  EXPECT_TRUE(saw_drop);
}

// Where no snapshot is taken at the period start (voting not yet on by the
// network's schedule), the candidate list stands whole, as the node builds
// the root: no earlier drawn set is carried and nobody sits out.
TEST(DrawnSet, BeforeSnapshotsStartTheCandidateStandsWhole) {
  NetworkParams p = regtest();
  p.voting_start = 1000;
  std::vector<StakeEntry> stakes = testing_stakes::make_entries(6, 5000);
  std::sort(stakes.begin(), stakes.end(), by_outpoint);
  StakeList governing = StakeList::from(stakes, true);
  // A window in which nobody voted.
  std::vector<derive::VotedBlock> window(p.snapshot_interval);
  for (std::size_t i = 0; i < window.size(); ++i) {
    window[i].seed = Hash256{{static_cast<std::uint8_t>(i)}};
  }
  const std::uint64_t w = 200;
  ASSERT_NE(stake::snapshot_height(w + p.snapshot_interval, p), std::optional<std::uint64_t>{w});
  const derive::DrawnSet before = derive::drawn_set(stakes, w, governing, window, p);
  const StakeList candidate = stake::voting_snapshot_light(stakes, w + p.snapshot_interval, p);
  EXPECT_EQ(before.drawn, candidate.entries);
  EXPECT_TRUE(before.sits_out.empty());
  EXPECT_FALSE(before.active);
}

}  // namespace
}  // namespace solvenby
