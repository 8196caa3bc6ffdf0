/*
 * Exercises the voter draw, the number of votes allowed over time, the verdict on a block's votes
 * and the choice of absent stakes to drop. Stakes are built from small numbers, and id_of turns a
 * drawn stake back into its number, so results can be compared as plain integers. The vote tests
 * share a fixture that draws the full voter order once and signs votes by draw index, which lets a
 * case name the index it probes. The absence tests fill the counters by hand, apart from the one
 * that tests the counting itself.
 */
#include "consensus/stake/voter_draw.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "consensus/testing/stake_fixtures.h"

namespace solvenby {
namespace {

using testing_stakes::filled;
using testing_stakes::make_entry;
using testing_stakes::Signer;

// The timing cases below depend on these parameters: one more eligible voter per 30 seconds, up to
// a wait of 3,600 seconds, as the MaxVotes cases pin down.
const NetworkParams& regtest() {
  return NetworkParams::of(Network::regtest);
}

// Finds a stake's number by rebuilding entries and comparing outpoints. This works because the
// outpoint does not depend on the amount, so amount 0 will do here. UINT32_MAX means that no
// number below 1000 matches.
std::uint32_t id_of(const StakeEntry& e) {
  for (std::uint32_t n = 0; n < 1000; ++n) {
    if (make_entry(n, 0).outpoint == e.outpoint) return n;
  }
  return UINT32_MAX;
}

TEST(DrawVoters, MatchesIndependentComputation) {
  // Twelve stakes of 1000 + 37n units, stake 4 of amount 0; seed
  // sha256("seed"). The order was computed with Python's hashlib.
  std::vector<StakeEntry> v;
  // Twelve stakes go in but eleven numbers are expected back, since stake 4 has no weight to be
  // hit.
  for (std::uint32_t n = 0; n < 12; ++n) v.push_back(make_entry(n, n == 4 ? 0 : 1000 + n * 37));
  const StakeList list = StakeList::from(v, true);
  const Hash256 seed = hashes::sha256(as_bytes("seed"));
  const std::vector<StakeEntry> drawn = vote::draw_voters(list, seed, 12);
  std::vector<std::uint32_t> ids;
  for (const StakeEntry& e : drawn) ids.push_back(id_of(e));
  // The zero stake is never drawn and the draw stops when no weight is left.
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{6, 0, 2, 7, 11, 8, 1, 5, 3, 10, 9}));
  // Drawing fewer gives the same start.
  const std::vector<StakeEntry> five = vote::draw_voters(list, seed, 5);
  EXPECT_EQ(five, std::vector<StakeEntry>(drawn.begin(), drawn.begin() + 5));
  EXPECT_TRUE(vote::draw_voters(list, seed, 0).empty());
  EXPECT_TRUE(vote::draw_voters(StakeList{}, seed, 5).empty());
}

TEST(DrawVoters, MoreOnlyExtendsAndEachStakeOnce) {
  std::vector<StakeEntry> v;
  // Amounts run from 1 to 1000. The leading 1 keeps them above zero, which the count of 200 drawn
  // stakes below depends on.
  for (std::uint32_t n = 0; n < 200; ++n) v.push_back(make_entry(n, 1 + (n * 7919) % 1000));
  const StakeList list = StakeList::from(v, true);
  const Hash256 seed = filled(9);
  const auto d5 = vote::draw_voters(list, seed, 5);
  const auto d25 = vote::draw_voters(list, seed, 25);
  const auto d125 = vote::draw_voters(list, seed, 125);
  ASSERT_EQ(d125.size(), 125u);
  EXPECT_TRUE(std::equal(d5.begin(), d5.end(), d125.begin()));
  EXPECT_TRUE(std::equal(d25.begin(), d25.end(), d125.begin()));
  // Asking for more than the list holds yields each stake once; the set would come out smaller
  // than 200 if one were repeated.
  const auto all = vote::draw_voters(list, seed, 1000);
  ASSERT_EQ(all.size(), 200u);
  std::set<OutPoint> seen;
  for (const StakeEntry& e : all) seen.insert(e.outpoint);
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_NE(vote::draw_voters(list, filled(10), 5), d5);
}

TEST(MaxVotes, GrowsWithTime) {
  const NetworkParams& p = regtest();
  struct Case {
    std::uint64_t parent, time, available, want;
  };
  // Worked through: 29 seconds add nothing, 30 seconds add one voter, and 3,600 seconds add 120
  // for a total of 125. A wait of 98,999 seconds is cut to 3,600 and stays at 125, a time before
  // the parent's gives the base of 5, and 7 available stakes cut 125 down to 7.
  const Case cases[] = {
      {1000, 1000, 500, 5},    {1000, 1029, 500, 5}, {1000, 1030, 500, 6}, {1000, 4600, 500, 125},
      {1000, 99999, 500, 125}, {1000, 900, 500, 5},  {1000, 4600, 7, 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vote::max_votes(c.parent, c.time, c.available, p), c.want) << c.time;
  }
  // With an unbounded wait and a step of one second the count saturates.
  NetworkParams wide = p;
  wide.vote_wait_max = UINT64_MAX;
  wide.vote_wait_step = 1;
  // A wrapping addition of 5 would give 4 here.
  EXPECT_EQ(vote::max_votes(0, UINT64_MAX, UINT64_MAX, wide), UINT64_MAX);
}

// 130 stakes whose voting keys are signer keys 1..130, each with a finality
// key of its own.
class BlockVotes : public ::testing::Test {
 protected:
  static constexpr std::uint64_t kParentTime = 10'000;

  // The member initialisers run before this body, so the seed is already set although it is
  // declared further down. Asking for 200 of 130 stakes gives the complete draw order, which the
  // tests index into.
  BlockVotes() {
    std::vector<StakeEntry> v;
    for (std::uint32_t n = 0; n < 130; ++n) {
      StakeEntry e = make_entry(n, 1000 + n);
      e.voting_key = e.effective_voting_key = signer.key(n + 1);
      // The values 1 to 130 fit in one byte, so the first byte alone keeps the finality keys
      // distinct.
      e.finality_key[0] = static_cast<std::uint8_t>(n + 1);
      v.push_back(e);
    }
    snapshot = StakeList::from(v, true);
    drawn = vote::draw_voters(snapshot, seed, 200);
  }

  // Stake n signs with key n + 1, matching the constructor. This is the stake's own key even after
  // a test delegates the stake.
  std::uint32_t signer_of(const StakeEntry& e) const { return id_of(e) + 1; }

  // A vote by the voter drawn at `index`.
  Vote by(std::size_t index, bool approve = true) const {
    Vote v;
    v.stake = drawn[index].outpoint;
    v.block_id = parent;
    v.approve = approve;
    // Signing comes last because the hash covers the stake, the block id and the flag set above.
    v.signature = signer.sign(signer_of(drawn[index]), v.sighash(regtest().magic));
    return v;
  }

  // Leaves out the burned-key test, so its empty default applies and no voter counts as burned.
  Result<std::uint8_t, BlockError> check(const std::vector<Vote>& votes, std::uint64_t elapsed,
                                         bool active = true) const {
    return vote::verify_block_votes(votes, parent, seed, kParentTime, kParentTime + elapsed,
                                    snapshot, active, regtest());
  }

  Signer signer;
  StakeList snapshot;
  Hash256 seed = filled(0x5e);
  Hash256 parent = filled(0xbb);
  std::vector<StakeEntry> drawn;
};

// The elapsed times fix how many draw indices are eligible: 10 seconds give 0 to 4, 60 seconds
// give 0 to 6, and 3,600 seconds or more give 0 to 124. The paired cases sit on either side of
// each of these edges.
TEST_F(BlockVotes, Outcomes) {
  struct Case {
    const char* name;
    std::vector<Vote> votes;
    std::uint64_t elapsed;
    Result<std::uint8_t, BlockError> want;
  };
  // Signed again after the change, so the block id is the only thing wrong with it. In its case it
  // follows indices 1 and 2 although its voter has index 0; the wrong block is still what is
  // reported, because that check runs before the order check.
  Vote wrong_block = by(0);
  wrong_block.block_id = filled(0xcc);
  wrong_block.signature = signer.sign(signer_of(drawn[0]), wrong_block.sighash(regtest().magic));
  Vote bad_sig = by(1);
  // Key 999 belongs to no stake in the snapshot, whose keys end at 130.
  bad_sig.signature = signer.sign(999, bad_sig.sighash(regtest().magic));
  Vote flipped = by(2, true);
  flipped.approve = false;  // the signature covered the flag
  const auto err = [](BlockError e) { return Result<std::uint8_t, BlockError>(fail(e)); };
  // The six unsigned votes show that the count is checked before any signature. Rejections at 0, 1
  // and 5 leave the parent standing because index 5 may vote at 60 seconds but lies outside the
  // first five, so just two rejections count.
  const Case cases[] = {
      {"6 votes",
       {by(0), by(1), by(2), by(3), by(4), by(5)},
       100,
       err(BlockError::too_many_votes())},
      {"6 unsigned votes", std::vector<Vote>(6), 100, err(BlockError::too_many_votes())},
      {"0 votes at 3,599 s", {}, 3'599, err(BlockError::not_enough_votes())},
      {"0 votes at 3,600 s", {}, 3'600, vote::kNoVotes},
      {"2 votes before an hour", {by(0), by(1)}, 3'599, err(BlockError::not_enough_votes())},
      {"2 votes after an hour, index 124", {by(0), by(124)}, 3'600, vote::kParentStands},
      {"2 votes after an hour, index 125",
       {by(0), by(125)},
       3'600,
       err(BlockError::vote_not_admissible())},
      {"3 votes at 10 s, index 4", {by(0), by(1), by(4)}, 10, vote::kParentStands},
      {"3 votes at 10 s, index 5",
       {by(0), by(1), by(5)},
       10,
       err(BlockError::vote_not_admissible())},
      {"3 votes at 60 s, index 6", {by(0), by(1), by(6)}, 60, vote::kParentStands},
      {"3 votes at 60 s, index 7",
       {by(0), by(1), by(7)},
       60,
       err(BlockError::vote_not_admissible())},
      {"vote for another block",
       {by(1), by(2), wrong_block},
       60,
       err(BlockError::vote_for_wrong_block())},
      {"same stake twice", {by(0), by(0), by(1)}, 60, err(BlockError::votes_out_of_order())},
      {"out of draw order", {by(1), by(0), by(2)}, 60, err(BlockError::votes_out_of_order())},
      {"signed by another key", {by(0), bad_sig, by(2)}, 60, err(BlockError::bad_vote_signature())},
      {"flag changed after signing",
       {by(0), by(1), flipped},
       60,
       err(BlockError::bad_vote_signature())},
      {"3 rejections at 0, 1, 5",
       {by(0, false), by(1, false), by(5, false)},
       60,
       vote::kParentStands},
      {"3 votes after two hours, index 124", {by(0), by(1), by(124)}, 7'200, vote::kParentStands},
      {"3 votes after two hours, index 125",
       {by(0), by(1), by(125)},
       7'200,
       err(BlockError::vote_not_admissible())},
      {"3 rejections at 0, 1, 6",
       {by(0, false), by(1, false), by(6, false)},
       60,
       vote::kParentStands},
      {"3 rejections and 2 approvals in the first five",
       {by(0, false), by(1), by(2, false), by(3), by(4, false)},
       10,
       vote::kParentCancelled},
      {"5 approvals", {by(0), by(1), by(2), by(3), by(4)}, 10, vote::kParentStands},
      {"2 rejections among 3", {by(0, false), by(1), by(2, false)}, 10, vote::kParentStands},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check(c.votes, c.elapsed), c.want) << c.name;
  }
}

// A refused vote is named by its place among the block's votes, so that a
// template can leave exactly that vote out; a vote by a stake whose
// finality key the parent's state has burned is refused by the same rule.
TEST_F(BlockVotes, ARefusalNamesTheVoteAndBurnedVotersAreRefused) {
  Vote bad_sig = by(1);
  bad_sig.signature = signer.sign(999, bad_sig.sighash(regtest().magic));
  const FinalityKey burned_key = drawn[1].finality_key;
  // Matches just the voter at draw index 1, since finality keys are distinct. The other cases pass
  // an empty function, which skips the test.
  const vote::BurnedKeyTest burned = [&](const FinalityKey& k) { return k == burned_key; };
  struct Case {
    const char* name;
    std::vector<Vote> votes;
    vote::BurnedKeyTest burned;
    BlockError rule;
    std::size_t at;
  };
  const Case cases[] = {
      {"signed by another key", {by(0), bad_sig, by(2)}, {}, BlockError::bad_vote_signature(), 1},
      {"out of draw order", {by(0), by(2), by(1)}, {}, BlockError::votes_out_of_order(), 2},
      {"not drawn", {by(0), by(1), by(7)}, {}, BlockError::vote_not_admissible(), 2},
      {"a burned voter", {by(0), by(1), by(2)}, burned, vote::burned_voter(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = vote::verify_block_votes(c.votes, parent, seed, kParentTime, kParentTime + 60,
                                      snapshot, true, regtest(), c.burned);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.rule);
    // The place is checked separately from the rule: it counts within the block's votes and is not
    // the draw index. In the case of the voter not drawn, the place is 2 while the draw index is
    // 7.
    EXPECT_EQ(r.error().index, c.at);
    // The one vote's own verdict agrees, on the voters eligible at that
    // time.
    const auto eligible =
        vote::eligible_voters(snapshot, seed, kParentTime, kParentTime + 60, regtest());
    // counted_vote sees a single vote and cannot judge order, so that case is left out.
    if (c.rule != BlockError::votes_out_of_order()) {
      EXPECT_EQ(vote::counted_vote(c.votes[c.at], parent, eligible, c.burned, regtest().magic)
                    .error(),
                c.rule);
    }
  }
  EXPECT_TRUE(check({by(0), by(1), by(2)}, 60)) << "no key burned";
}

// With voting inactive, an empty list is accepted even at zero elapsed seconds, where active
// voting would ask for three votes.
TEST_F(BlockVotes, InactiveVotingAllowsNoVotes) {
  EXPECT_EQ(check({by(0)}, 10, false).error(), BlockError::votes_not_allowed());
  EXPECT_EQ(check({}, 0, false), vote::kNoVotes);
}

TEST_F(BlockVotes, ParentTimeAfterBlockCountsAsNoTime) {
  // The block time is 5,000 against a parent time of 10,000. Unsigned subtraction would wrap to a
  // huge wait and let the block pass without votes.
  const auto r = vote::verify_block_votes({}, parent, seed, kParentTime, kParentTime - 5000,
                                          snapshot, true, regtest());
  EXPECT_EQ(r.error(), BlockError::not_enough_votes());
}

// Changing the effective key alters neither outpoints nor amounts, so the draw order computed in
// the constructor still holds for the new snapshot.
TEST_F(BlockVotes, DelegatedStakeVotesWithTheNodeKey) {
  std::vector<StakeEntry> v = snapshot.entries;
  const OutPoint first = drawn[0].outpoint;
  for (StakeEntry& e : v) {
    if (e.outpoint == first) e.effective_voting_key = signer.key(5000);
  }
  snapshot = StakeList::from(v, true);
  Vote own = by(0);  // signed with the stake's own key
  Vote through_node = own;
  // The hash does not cover the signing key, so the same hash serves both signatures and only the
  // key differs.
  through_node.signature = signer.sign(5000, own.sighash(regtest().magic));
  EXPECT_EQ(check({through_node, by(1), by(2)}, 10), vote::kParentStands);
  EXPECT_EQ(check({own, by(1), by(2)}, 10).error(), BlockError::bad_vote_signature());
}

// ---- absent voters ----

TEST(TallyAbsent, CountsDrawnShortAndVoted) {
  std::vector<StakeEntry> v;
  for (std::uint32_t n = 0; n < 10; ++n) v.push_back(make_entry(n, 100));
  const StakeList list = StakeList::from(v, true);
  const Hash256 seed = filled(1);
  const auto five = vote::draw_voters(list, seed, 5);
  AbsentCounters c;
  Vote vote_by_first;
  vote_by_first.stake = five[0].outpoint;
  // One vote is fewer than three, so all five drawn stakes get a short count here; the next block
  // carries three votes and adds none.
  vote::tally_absent(c, list, seed, std::vector<Vote>{vote_by_first});  // a short block
  std::vector<Vote> three(3);
  for (int i = 0; i < 3; ++i) three[i].stake = five[i].outpoint;
  vote::tally_absent(c, list, seed, three);
  // The same seed draws the same five stakes twice: the first voted both times, the last never
  // did, and no sixth stake appears.
  EXPECT_EQ(c.at(five[0].outpoint), (AbsentCount{2, 1, 2}));
  EXPECT_EQ(c.at(five[4].outpoint), (AbsentCount{2, 1, 0}));
  EXPECT_EQ(c.size(), 5u);
}

TEST(AbsentToDrop, KeepsMinimumStakesAndAThirdOfTheWeight) {
  const NetworkParams& main = NetworkParams::of(Network::mainnet);  // min_voting_stakes 16
  std::vector<StakeEntry> v;
  for (std::uint32_t n = 0; n < 17; ++n) v.push_back(make_entry(n, 10));
  const StakeList list = StakeList::from(v, true);
  AbsentCounters c;
  for (std::uint32_t n = 0; n < 5; ++n) c[make_entry(n, 0).outpoint] = {4, 0, 0};
  // The weight limit would allow all five, as 3 * 50 = 150 is within 170. The stake count stops
  // it: after one drop 16 remain, which is the minimum.
  EXPECT_EQ(vote::absent_to_drop(c, list, main).size(), 1u);

  // Twenty stakes: 0 weighs 100 (more than a third of 190), the rest 5.
  v.clear();
  v.push_back(make_entry(0, 100));
  for (std::uint32_t n = 1; n < 20; ++n) v.push_back(make_entry(n, 5));
  const StakeList heavy = StakeList::from(v, true);
  c.clear();
  // The total is 100 + 19 * 5 = 195, and 3 * 100 = 300 exceeds it. Skipping this candidate must
  // not end the search, since stakes 1 and 2 behind it still fit.
  c[make_entry(0, 0).outpoint] = {9, 3, 0};  // first in order, too heavy: skipped
  c[make_entry(1, 0).outpoint] = {4, 0, 0};
  c[make_entry(2, 0).outpoint] = {1, 1, 0};   // a short block is enough
  c[make_entry(3, 0).outpoint] = {9, 0, 1};   // voted: never dropped
  c[make_entry(4, 0).outpoint] = {3, 0, 0};   // drawn too rarely
  c[make_entry(99, 0).outpoint] = {9, 9, 0};  // not in the snapshot
  const std::set<OutPoint> want = {make_entry(1, 0).outpoint, make_entry(2, 0).outpoint};
  EXPECT_EQ(vote::absent_to_drop(c, heavy, main), want);

  // The counters and entries are unchanged, so the inactive flag alone empties the result.
  StakeList inactive = heavy;
  inactive.active = false;
  EXPECT_TRUE(vote::absent_to_drop(c, inactive, main).empty());

  const std::vector<StakeEntry> next = vote::copy_entries(heavy.entries, want);
  EXPECT_EQ(next.size(), 18u);
  // Copying keeps the entries' relative order, so a list sorted by outpoint stays sorted after the
  // drops.
  EXPECT_TRUE(std::is_sorted(
      next.begin(), next.end(),
      [](const StakeEntry& a, const StakeEntry& b) { return a.outpoint < b.outpoint; }));
}

TEST(AbsentToDrop, OrderDecidesUnderTheWeightLimit) {
  const NetworkParams& p = regtest();  // min_voting_stakes 3
  std::vector<StakeEntry> v;
  for (std::uint32_t n = 0; n < 10; ++n) v.push_back(make_entry(n, 10));
  const StakeList list = StakeList::from(v, true);  // a third: 33 units, three stakes
  AbsentCounters c;
  // Stake n has been drawn 4 + n times, so stake 5 leads until the short count below puts stake 0
  // ahead of it.
  for (std::uint32_t n = 0; n < 6; ++n) c[make_entry(n, 0).outpoint] = {4 + n, 0, 0};
  c[make_entry(0, 0).outpoint].drawn_short = 1;  // short counts first
  const std::set<OutPoint> want = {make_entry(0, 0).outpoint, make_entry(5, 0).outpoint,
                                   make_entry(4, 0).outpoint};
  // Stakes 0, 5 and 4 weigh 30, and 3 * 30 = 90 is within 100. A fourth would make 120, so 3, 2
  // and 1 stay.
  EXPECT_EQ(vote::absent_to_drop(c, list, p), want);
}

// Exactly a third of the weight may go; among equal counters the lower
// outpoints go first.
TEST(AbsentToDrop, ExactThirdAndOutpointOrder) {
  const NetworkParams& p = regtest();  // min_voting_stakes 3
  std::vector<StakeEntry> v;
  for (std::uint32_t n = 0; n < 9; ++n) v.push_back(make_entry(n, 10));
  const StakeList list = StakeList::from(v, true);  // total 90: three stakes of 10
  AbsentCounters c;
  std::vector<OutPoint> cands;
  for (std::uint32_t n = 0; n < 4; ++n) {
    c[make_entry(n, 0).outpoint] = {4, 0, 0};
    cands.push_back(make_entry(n, 0).outpoint);
  }
  // Outpoints need not sort in the order of the stake numbers, so the expected three are taken
  // after sorting.
  std::sort(cands.begin(), cands.end());
  const std::set<OutPoint> want(cands.begin(), cands.begin() + 3);
  // 3 * 30 = 90 equals the total and is allowed, while a fourth stake would reach 120. Six stakes
  // remain, above the minimum of 3, so the weight limit is what decides.
  EXPECT_EQ(vote::absent_to_drop(c, list, p), want);
}

}  // namespace
}  // namespace solvenby
