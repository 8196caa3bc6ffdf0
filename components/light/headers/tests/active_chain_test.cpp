// The active chain, the best tips, the locator, the fork-point context and
// the confirmation of downloaded transactions as the active chain moves.
#include <gtest/gtest.h>

#include "light/testing/store_fixture.h"

namespace solvenby {
namespace {

using light_testing::HeaderChain;
using light_testing::hex_blob;
using light_testing::sql_int;

// The one time value passed to each insert_header call here, so no result depends on when the
// tests run.
constexpr std::uint64_t kNow = 4'000'000'000;

// Starts each test with a newly opened store and a separate in-memory chain. Headers made by
// chain_ or a fork of it reach the store only through store(), and storing them leaves the active
// chain where it was: a test has to call switch_active to move it.
class ActiveTest : public light_testing::StoreTest {
 protected:
  void SetUp() override { store_.emplace(open_store()); }
  // A failed ASSERT returns from this helper alone, so the calling test runs on and its later
  // checks may fail as a consequence.
  void store(const std::vector<HeaderWithProof>& b) {
    auto r = store_->insert_header(b, kNow);
    ASSERT_TRUE(r.has_value()) << r.error().message();
  }
  // Turns ids into heights so that a locator can be compared with a plain list of numbers. Each id
  // has to name a stored header, because the optional record is dereferenced directly.
  std::vector<std::uint64_t> heights(const std::vector<Hash256>& ids) {
    std::vector<std::uint64_t> out;
    for (const auto& id : ids) out.push_back(store_->header(id).value()->height);
    return out;
  }

  // An optional, since the store can only be opened in SetUp, once the base fixture exists. It is
  // destroyed before the base fixture is.
  std::optional<HeaderStore> store_;
  HeaderChain chain_;
};

TEST_F(ActiveTest, LocatorOfAFreshStoreIsTheGenesis) {
  EXPECT_EQ(store_->locator().value(), std::vector<Hash256>{chain_.genesis().id()});
}

TEST_F(ActiveTest, LocatorStepsBackOneByOneThenDoubling) {
  store(chain_.extend(100));
  // The pair tells whether active rows were replaced and, if so, the height of the highest row
  // kept. A plain extension gives false and 0.
  ASSERT_EQ(store_->switch_active(chain_.tip_id()).value(), std::pair(false, std::uint64_t{0}));
  // Ten entries go down one at a time, 100 to 91. The step then doubles: 2 to 89, 4 to 85, 8 to
  // 77, 16 to 61, 32 to 29. The next step of 64 would pass below zero, so the list closes with the
  // genesis.
  const std::vector<std::uint64_t> want = {100, 99, 98, 97, 96, 95, 94, 93, 92, 91, 89, 85, 77, 61, 29, 0};
  EXPECT_EQ(heights(store_->locator().value()), want);
}

TEST_F(ActiveTest, LocatorNamesTheBestBranchAboveTheActiveChainFirst) {
  store(chain_.extend(50));
  HeaderChain branch = chain_.fork();
  store(chain_.extend(10));
  ASSERT_TRUE(store_->switch_active(chain_.tip_id()));
  // A branch from 50 that outweighs the active tip at 60, not yet active.
  store(branch.extend(13, 31));
  // The best tip follows the stored work, not the active chain: 13 headers above the fork at 50
  // beat the active chain's 10.
  ASSERT_EQ(store_->best().value(), branch.tip_id());
  auto loc = store_->locator().value();
  ASSERT_GE(loc.size(), 14u);
  // The ten single steps from 63 to 54 all lie on the branch, above the fork at 50. The eleventh
  // entry starts on the active chain at its tip, so the heights jump back up from 54 to 60.
  EXPECT_EQ(heights({loc.begin(), loc.begin() + 11}),
            (std::vector<std::uint64_t>{63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 60}));
  EXPECT_EQ(loc[10], chain_.tip_id());
  EXPECT_EQ(loc.back(), chain_.genesis().id());
}

TEST_F(ActiveTest, SwitchingOntoASideBranchRewritesTheRowsAboveTheFork) {
  store(chain_.extend(40));
  HeaderChain side = chain_.fork();
  store(chain_.extend(10));
  ASSERT_EQ(store_->switch_active(chain_.tip_id()).value(), std::pair(false, std::uint64_t{0}));
  store(side.extend(12, 41));
  // The fork is at 40: the old rows 41 to 50 go and the side branch's 41 to 52 take their place.
  EXPECT_EQ(store_->switch_active(side.tip_id()).value(), std::pair(true, std::uint64_t{40}));
  EXPECT_EQ(store_->active_tip().value(), std::pair(std::uint64_t{52}, side.tip_id()));
  EXPECT_EQ(store_->active_hash_at(41).value(), side.id_at(41));
  EXPECT_TRUE(store_->is_active(side.id_at(45)).value());
  // Height 45 exists on both branches, so the answer has to depend on the id at that height and
  // not on the height alone.
  EXPECT_FALSE(store_->is_active(chain_.id_at(45)).value());
  // Back onto the old branch's tip: replaced again; onto an active header:
  // the rows above it go and nothing is inserted.
  EXPECT_EQ(store_->switch_active(chain_.tip_id()).value(), std::pair(true, std::uint64_t{40}));
  // Header 45 is itself active by now, so it is its own fork point: rows 46 to 50 are deleted and
  // 45 is reported.
  EXPECT_EQ(store_->switch_active(chain_.id_at(45)).value(), std::pair(true, std::uint64_t{45}));
  // Heights 0 to 45, the genesis included, make 46 rows.
  EXPECT_EQ(*sql_int(store_->raw_db(), "SELECT count(*) FROM active"), 46);
}

TEST_F(ActiveTest, SwitchingOntoAnUnknownHeaderChangesNothing) {
  store(chain_.extend(3));
  ASSERT_TRUE(store_->switch_active(chain_.tip_id()));
  Hash256 unknown;
  unknown.bytes.fill(1);
  auto r = store_->switch_active(unknown);
  ASSERT_FALSE(r.has_value());
  // An unknown target gets the same message as a missing parent on the way down to the active
  // chain.
  EXPECT_EQ(r.error().message(), "header store is damaged: a header's parent is missing");
  EXPECT_EQ(store_->active_tip().value().second, chain_.tip_id());
}

TEST_F(ActiveTest, EverySwitchThatMovesTheActiveTipBumpsTheSignalOnce) {
  store(chain_.extend(40));
  HeaderChain side = chain_.fork();
  store(chain_.extend(10));
  store(side.extend(12, 41));
  // Taken once, before the first switch. The later checks read this same object, so they also show
  // that the store bumps a shared signal and doesn't hand out a new one.
  const std::shared_ptr<const GenerationSignal> signal = store_->active_changes();
  Hash256 unknown;
  unknown.bytes.fill(1);
  struct Step {
    Hash256 to;
    std::uint64_t generation;  // after the switch
  };
  // The generations are running totals. Of the seven switches four move the tip, so the count ends
  // at 4; a switch to the current tip and a refused one leave it as it was.
  const Step steps[] = {
      {chain_.tip_id(), 1},    // extended
      {chain_.tip_id(), 1},    // already the tip
      {side.tip_id(), 2},      // onto the side branch
      {unknown, 2},            // refused, rolled back
      {side.id_at(45), 3},     // back onto an active header: the rows above go
      {chain_.id_at(40), 4},   // back to the fork point
      {chain_.id_at(40), 4},
  };
  // The result is dropped because one of the steps is meant to fail; the generation alone is
  // checked.
  for (const Step& s : steps) {
    (void)store_->switch_active(s.to);
    EXPECT_EQ(signal->generation(), s.generation) << s.to.hex();
  }
  // A moved store keeps its signal.
  HeaderStore moved = std::move(*store_);
  // The tip goes from the fork point at 40 up to 50, which is the fifth move.
  ASSERT_TRUE(moved.switch_active(chain_.tip_id()));
  // Compares the pointers: whoever took the signal before the move still sees the bumps made
  // through the new object.
  EXPECT_EQ(moved.active_changes(), signal);
  EXPECT_EQ(signal->generation(), 5u);
}

TEST_F(ActiveTest, BestTipsComeHeaviestFirstAndTallerOnEqualWork) {
  store(chain_.extend(3));
  HeaderChain late = chain_.fork();
  HeaderChain low = chain_.fork();
  store(chain_.extend(2));                 // 5
  store(low.extend(1, 7));                 // 4
  // The third header of this branch adds no work, which leaves a tip at height 6 with the same
  // work as the tip at 5. Only the height can then decide between them.
  auto b = late.extend(2, 9);              // 4, 5 and one late 6: the work of 5
  b.push_back(late.next(600));
  store(b);
  const auto tips = store_->best_tips(64).value();
  // The shared header at 3 has children, so it isn't a tip; three branches give three tips.
  ASSERT_EQ(tips.size(), 3u);
  EXPECT_EQ(tips[0], late.tip_id());
  EXPECT_EQ(tips[1], chain_.tip_id());
  EXPECT_EQ(tips[2], low.tip_id());
  EXPECT_EQ(store_->best_tips(1).value(), std::vector<Hash256>{late.tip_id()});
  // The result is the height of the highest header both chains share. Neither branch has been made
  // active here, so the answer can't rest on the active rows.
  EXPECT_EQ(store_->ancestors(chain_.tip_id(), low.tip_id()).value(), 3u);
  // When one header is an ancestor of the other, the answer is its own height.
  EXPECT_EQ(store_->ancestors(chain_.id_at(2), chain_.tip_id()).value(), 2u);
}

TEST_F(ActiveTest, AncestorsOnASideBranchAreTheBranchsOwnDownToTheActiveChain) {
  store(chain_.extend(20));
  HeaderChain side = chain_.fork();
  store(chain_.extend(5));
  ASSERT_TRUE(store_->switch_active(chain_.tip_id()));
  store(side.extend(4, 3));
  // The side branch holds 21 to 24 above the fork at 20, while the active chain has its own
  // headers at those heights. Height 22 must come from the branch, height 7 from the part both
  // share.
  EXPECT_EQ(store_->ancestor_at(side.tip_id(), 22).value(), side.id_at(22));
  EXPECT_EQ(store_->ancestor_at(side.tip_id(), 24).value(), side.tip_id());
  EXPECT_EQ(store_->ancestor_at(side.tip_id(), 7).value(), chain_.id_at(7));
  EXPECT_EQ(store_->ancestor_at(chain_.tip_id(), 0).value(), chain_.genesis().id());
  // Asked again from a descendant: the same answers.
  store(side.extend(3));
  EXPECT_EQ(store_->ancestor_at(side.tip_id(), 22).value(), side.id_at(22));
  EXPECT_EQ(store_->ancestor_at(side.tip_id(), 7).value(), chain_.id_at(7));
  // A height above the header's own has no ancestor, on either kind of branch.
  EXPECT_EQ(store_->ancestor_at(side.id_at(22), 23).error().message(),
            "header store is damaged: an ancestor header is missing");
  // The active chain does have a header at 8, but it is a descendant of 7. Looking up the active
  // row without comparing heights first would return it.
  EXPECT_EQ(store_->ancestor_at(chain_.id_at(7), 8).error().message(),
            "header store is damaged: an ancestor header is missing");
}

TEST_F(ActiveTest, ContextAtGenesisIsEmpty) {
  const auto g = chain_.genesis().id();
  // The genesis belongs to no lane and adds nothing to the lane history, yet its time counts among
  // the recent times below.
  const MultiState s = store_->algo_context(g).value();
  EXPECT_TRUE(s.recent_lanes.empty());
  for (const auto& lane : s.lanes) {
    EXPECT_TRUE(lane.history.empty());
    EXPECT_EQ(lane.last_height, std::nullopt);
  }
  EXPECT_EQ(s.next_height, 1u);
  EXPECT_EQ(store_->recent_times(g).value().size(), 1u);
}

TEST_F(ActiveTest, ContextIsRebuiltAsTheChainBuiltIt) {
  // 150 headers on lanes 0 and 1 in turn.
  std::vector<HeaderWithProof> b;
  // Each third header goes to lane 1 (i = 2, 5, up to 149), 50 in all, and the other 100 to lane
  // 0. b[i] has height i + 1.
  for (int i = 0; i < 150; ++i) b.push_back(chain_.next(0, static_cast<std::uint8_t>(i % 3 == 2 ? 1 : 0)));
  store(b);
  const MultiState s = store_->algo_context(chain_.tip_id()).value();
  ASSERT_EQ(s.recent_lanes.size(), 100u);
  // The window is the last 100 headers, oldest first: b[50] to b[149], heights 51 to 150.
  for (std::size_t i = 0; i < 100; ++i) EXPECT_EQ(s.recent_lanes[i], b[50 + i].header.algo) << i;
  EXPECT_EQ(s.lanes[0].history.size(), 100u);  // 100 headers of lane 0 in all
  EXPECT_EQ(s.lanes[1].history.size(), 50u);
  // The last header, i = 149, is on lane 1 at height 150, so lane 0 ends one earlier, with b[148]
  // at 149.
  EXPECT_EQ(s.lanes[0].last_height, 149u);
  EXPECT_EQ(s.lanes[1].last_height, 150u);
  EXPECT_EQ(s.lanes[0].history.back().time, b[148].header.time);
  EXPECT_EQ(s.next_height, 151u);
  const auto times = store_->recent_times(chain_.tip_id()).value();
  ASSERT_EQ(times.size(), 11u);
  // Eleven times, oldest first, with the header asked about as the last: b[139] to b[149].
  EXPECT_EQ(times.front().time, b[139].header.time);
  EXPECT_EQ(times.back().time, b[149].header.time);
}

TEST_F(ActiveTest, ALaneKeepsItsNewest101Headers) {
  store(chain_.extend(130));
  const MultiState s = store_->algo_context(chain_.tip_id()).value();
  ASSERT_EQ(s.lanes[0].history.size(), 101u);
  // Of heights 1 to 130 the newest 101 begin at 30, which is index 29 because headers() starts at
  // height 1.
  EXPECT_EQ(s.lanes[0].history.front().time, chain_.headers()[29].header.time);
  EXPECT_EQ(s.lanes[0].last_height, 130u);
}

// Adds made-up transaction ids. Whether one is confirmed depends on its block being active and on
// what is recorded about that block's active child.
class ConfirmTest : public ActiveTest {
 protected:
  Hash256 tx(std::uint8_t b) {
    Hash256 h;
    h.bytes.fill(b);
    return h;
  }
};

TEST_F(ConfirmTest, ARejectingVoteCheckOfTheActiveChildUnconfirmsUntilReorganised) {
  store(chain_.extend(5));
  HeaderChain other = chain_.fork();
  store(chain_.extend(1));  // 6
  ASSERT_TRUE(store_->switch_active(chain_.tip_id()));
  ASSERT_TRUE(store_->save_downloaded(chain_.id_at(5), {tx(1)}));
  EXPECT_TRUE(store_->is_confirmed(tx(1)).value());
  // The check is saved under the child at 6, but it takes away the confirmation of what block 5
  // contains. Outcome 2 is the rejecting one.
  ASSERT_TRUE(store_->save_vote_check(chain_.id_at(6), 6, 2));
  EXPECT_FALSE(store_->is_confirmed(tx(1)).value());
  // A heavier replacement for 6 without such a check: confirmed again.
  store(other.extend(2, 5));
  // Block 5 is on both branches and stays active. The check belongs to the old header at 6, which
  // no longer is, so it stops counting without being deleted.
  ASSERT_TRUE(store_->switch_active(other.tip_id()));
  EXPECT_TRUE(store_->is_confirmed(tx(1)).value());
}

TEST_F(ConfirmTest, TheNodesWordOfACancellationHoldsWhileItsChildIsActive) {
  store(chain_.extend(5));
  HeaderChain other = chain_.fork();
  store(chain_.extend(1));
  ASSERT_TRUE(store_->switch_active(chain_.tip_id()));
  ASSERT_TRUE(store_->save_downloaded(chain_.id_at(5), {tx(2)}));
  // The record names both the block and the child that cancels it, so it can be ignored once
  // another child takes that place.
  ASSERT_TRUE(store_->save_uncertain(chain_.id_at(5), chain_.id_at(6), true));
  EXPECT_FALSE(store_->is_confirmed(tx(2)).value());
  // Lists the height and id of the block itself, not of its child.
  EXPECT_EQ(store_->uncertain_on_active().value(),
            (std::vector<std::pair<std::uint64_t, Hash256>>{{5, chain_.id_at(5)}}));
  store(other.extend(2, 5));
  ASSERT_TRUE(store_->switch_active(other.tip_id()));
  EXPECT_TRUE(store_->is_confirmed(tx(2)).value());
  EXPECT_TRUE(store_->uncertain_on_active().value().empty());
}

TEST_F(ConfirmTest, ATransactionWhoseBlockLeftTheActiveChainIsWaitingAgain) {
  store(chain_.extend(3));
  HeaderChain other = chain_.fork();
  store(chain_.extend(1));
  ASSERT_TRUE(store_->switch_active(chain_.tip_id()));
  ASSERT_TRUE(store_->save_downloaded(chain_.tip_id(), {tx(3), tx(4)}));
  EXPECT_TRUE(store_->is_downloaded(chain_.tip_id()).value());
  EXPECT_TRUE(store_->is_confirmed(tx(4)).value());
  store(other.extend(2, 5));
  // The fork is at 3, so the block at 4 that holds both transactions leaves the active chain.
  ASSERT_TRUE(store_->switch_active(other.tip_id()));
  EXPECT_FALSE(store_->is_confirmed(tx(4)).value());
  // Both rows stay: the switch ends the confirmation but keeps the record of which block held the
  // transactions.
  EXPECT_EQ(*sql_int(store_->raw_db(), "SELECT count(*) FROM contained"), 2);
}

}  // namespace
}  // namespace solvenby
