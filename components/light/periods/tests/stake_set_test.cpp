// Stake-set assembly against snapshots and pages made with the consensus
// hashing: an honest download rebuilds its stake root, and each kind of
// node fault ends in its refusal code.
#include "light/periods/stake_set.h"

#include <gtest/gtest.h>

#include <functional>

#include "consensus/testing/stake_fixtures.h"
#include "light/testing/served_state.h"

namespace solvenby {
namespace {

using namespace testing_stakes;
using light_testing::honest_state;
using light_testing::ServedState;

// Hashes only the stake_root record inside the snapshot. A change to the snapshot's other fields,
// such as pairs or chunk_roots, leaves this value as it was.
Hash256 root_of(const FinalitySnapshot& s) {
  return stake_root::root_v3(s.stake_root);
}

// Serves `s` in pages of at most `per_page` tree stakes, everything else
// on the last page, and finishes.
std::variant<StakeSet, StakeSetError> download(const ServedState& s, std::size_t per_page,
                                               std::uint8_t* page_code = nullptr) {
  // page_code is written only when a page is refused. A caller that presets it to kPageAccepted
  // can therefore tell a refusal by the finish, which leaves it alone, from one by a page.
  const FinalitySnapshot snap = s.snapshot();
  auto started = stakes::start_stake_set(snap, root_of(snap), stakes::kMaxStakes);
  if (auto* e = std::get_if<StakeSetError>(&started)) return *e;
  StakeSetBuilder& b = std::get<StakeSetBuilder>(started);
  // With 40 voters and 7 per page this sends five pages of 7 and one of 5. With no voters the loop
  // is skipped and the last page is the only one. per_page must not be 0, or i would never
  // advance.
  for (std::size_t i = 0; i < s.voters.size(); i += per_page) {
    std::vector<StakeEntry> part(
        s.voters.begin() + static_cast<std::ptrdiff_t>(i),
        s.voters.begin() + static_cast<std::ptrdiff_t>(std::min(s.voters.size(), i + per_page)));
    const std::uint8_t c = stakes::add_state_page(b, std::move(part), {}, {}, {});
    if (c != stakes::kPageAccepted) {
      if (page_code) *page_code = c;
      // Page codes share their numbers with StakeSetError, so a refused page can be returned as
      // the error itself.
      return static_cast<StakeSetError>(c);
    }
  }
  const std::uint8_t c =
      stakes::add_state_page(b, {}, s.rest, s.delegation_page(), s.finality_page());
  if (c != stakes::kPageAccepted) {
    if (page_code) *page_code = c;
    return static_cast<StakeSetError>(c);
  }
  return stakes::finish_stake_set(std::move(b));
}

TEST(StakeSet, HonestDownloadsRebuildTheirRoot) {
  struct Case {
    const char* name;
    std::uint32_t voters, rest;
    std::size_t per_page;
  };
  // The 1025 case arrives as 700 and then 325 stakes, so neither page ends on the chunk boundary
  // at 1024 and the builder has to carry a partial chunk from page to page.
  const Case cases[] = {
      {"no tree stakes", 0, 3, 100},
      {"exactly one chunk", 1024, 2, 1024},
      {"a chunk and one", 1025, 2, 700},
      {"small pages", 40, 5, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ServedState s = honest_state(c.voters, c.rest);
    const FinalitySnapshot snap = s.snapshot();
    // The hand-made record is the one consensus builds from the same state.
    ASSERT_EQ(snap.stake_root,
              stake_root::build(s.voters, s.rest, s.active, snap.stake_root.registry));
    auto got = download(s, c.per_page);
    // The streamed std::get runs only when the assertion fails. On success the variant holds a
    // StakeSet and that call would throw.
    ASSERT_TRUE(std::holds_alternative<StakeSet>(got))
        << static_cast<int>(std::get<StakeSetError>(got));
    const StakeSet& set = std::get<StakeSet>(got);
    EXPECT_EQ(set.root, snap.stake_root);
    EXPECT_EQ(set.stakes, s.voters);
    EXPECT_EQ(set.rest, s.rest);
    EXPECT_EQ(set.delegation, s.registry);
    EXPECT_EQ(set.finality.banned_keys.size(), 1u);
  }
}

TEST(StakeSet, SnapshotsAreCheckedBeforeAnyPage) {
  const ServedState s = honest_state(3, 2);
  const FinalitySnapshot snap = s.snapshot();
  struct Case {
    const char* name;
    std::function<void(FinalitySnapshot&, Hash256&, std::uint64_t&)> change;
    StakeSetError want;
  };
  // The state has 3 + 2 = 5 stakes, one more than a maximum of 4. With a maximum of 1 its 4
  // registry records are also over three times the maximum, yet TooMany is wanted, so the stake
  // count has to be tested before the record limit.
  const Case cases[] = {
      {"another root", [](FinalitySnapshot&, Hash256& root, std::uint64_t&) { root.bytes[0] ^= 1; },
       StakeSetError::RootMismatch},
      {"one stake past the maximum",
       [](FinalitySnapshot&, Hash256&, std::uint64_t& max) { max = 4; }, StakeSetError::TooMany},
      {"more registry records than held",
       [](FinalitySnapshot&, Hash256&, std::uint64_t& max) { max = 1; }, StakeSetError::TooMany},
      {"a chunk root too many",
       [](FinalitySnapshot& f, Hash256& root, std::uint64_t&) {
         // The record is untouched, so the root still fits it; the refusal has to come from
         // comparing the number of pairs with the record.
         f.pairs.push_back({});
         root = root_of(f);
       },
       StakeSetError::RootMismatch},
      {"rest count unlike the record",
       [](FinalitySnapshot& f, Hash256& root, std::uint64_t&) {
         // Here the record itself changes, so the root must be computed again. Otherwise the plain
         // root comparison would refuse first and the count would go untested.
         f.stake_root.rest_count += 1;
         root = root_of(f);
       },
       StakeSetError::RootMismatch},
      {"registry roots unlike the record",
       [](FinalitySnapshot& f, Hash256& root, std::uint64_t&) {
         f.chunk_roots.min_self_stake += 1;
         root = root_of(f);
       },
       StakeSetError::RootMismatch},
      {"finality roots unlike the record",
       [](FinalitySnapshot& f, Hash256& root, std::uint64_t&) {
         f.checkpoints.justification_bits ^= 1;
         root = root_of(f);
       },
       StakeSetError::RootMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh copies for each case, since change edits all three in place.
    FinalitySnapshot f = snap;
    Hash256 root = root_of(snap);
    std::uint64_t max = stakes::kMaxStakes;
    c.change(f, root, max);
    auto got = stakes::start_stake_set(f, root, max);
    ASSERT_TRUE(std::holds_alternative<StakeSetError>(got));
    EXPECT_EQ(std::get<StakeSetError>(got), c.want);
  }
  // Past this client's limits: a code without words.
  FinalitySnapshot big = snap;
  // Only the count goes up. The finality root and the stake root are then computed again, so that
  // the limit is the one thing left to refuse.
  big.ffg_chunk_roots.banned_keys.count = stakes::kMaxBannedKeys + 1;
  big.stake_root.registry.finality_root =
      FfgState::state_hash(big.checkpoints, big.ffg_chunk_roots);
  auto over = stakes::start_stake_set(big, root_of(big), stakes::kMaxStakes);
  ASSERT_TRUE(std::holds_alternative<StakeSetError>(over));
  EXPECT_EQ(std::get<StakeSetError>(over), StakeSetError::OverLimits);
  EXPECT_EQ(stake_set_words(StakeSetError::OverLimits), "");
  // Registry records up to three times the maximum are held; one more is not.
  auto held = stakes::start_stake_set(snap, root_of(snap), 5);  // 4 records, 5 stakes
  EXPECT_TRUE(std::holds_alternative<StakeSetBuilder>(held));
  FinalitySnapshot crowded = snap;
  // The registry root in the record is not computed again, and OverLimits is still wanted, so the
  // limit has to come before any comparison of registry roots.
  crowded.chunk_roots.nodes.count = 15;  // 15 + 1 + 1 > 3 x 5
  auto refused = stakes::start_stake_set(crowded, root_of(crowded), 5);
  ASSERT_TRUE(std::holds_alternative<StakeSetError>(refused));
  EXPECT_EQ(std::get<StakeSetError>(refused), StakeSetError::OverLimits);
}

TEST(StakeSet, PageFaultsAndTheirCodes) {
  const ServedState s = honest_state(5, 3);
  const FinalitySnapshot snap = s.snapshot();
  // Pages change the builder, so each case starts from a new one.
  auto builder = [&] {
    return std::get<StakeSetBuilder>(
        stakes::start_stake_set(snap, root_of(snap), stakes::kMaxStakes));
  };
  struct Case {
    const char* name;
    std::function<std::uint8_t(StakeSetBuilder&)> pages;
    // The raw byte a page call returns: 0 for an order fault, 1 for too many entries, 2 for data
    // that doesn't hash to its committed root.
    std::uint8_t want;
  };
  const Case cases[] = {
      {"rest before the tree is complete",
       [&](StakeSetBuilder& b) { return stakes::add_state_page(b, {s.voters[0]}, s.rest, {}, {}); },
       0},
      {"a tree stake twice across pages",
       [&](StakeSetBuilder& b) {
         // The second page starts with the stake the first one ended on, so order must be
         // remembered between pages.
         stakes::add_state_page(b, {s.voters[0], s.voters[1]}, {}, {}, {});
         return stakes::add_state_page(b, {s.voters[1]}, {}, {}, {});
       },
       0},
      {"one tree stake too many, before the order test",
       [&](StakeSetBuilder& b) {
         std::vector<StakeEntry> more = s.voters;
         // Six stakes against five, and the sixth is also out of order. Wanting 1 rather than 0
         // fixes which test runs first.
         more.push_back(s.voters[0]);
         return stakes::add_state_page(b, more, {}, {}, {});
       },
       1},
      {"a tree stake changed",
       [&](StakeSetBuilder& b) {
         std::vector<StakeEntry> v = s.voters;
         // Count and order still hold, so only the hash can show the change.
         v[2].amount += 1;
         return stakes::add_state_page(b, v, {}, {}, {});
       },
       2},
      {"one rest stake too many",
       [&](StakeSetBuilder& b) {
         std::vector<StakeEntry> r = s.rest;
         StakeEntry after = r.back();
         // Raising the index keeps the extra stake in outpoint order, which leaves the count, 4
         // against 3, as the only fault.
         after.outpoint.index += 1;
         r.push_back(after);
         return stakes::add_state_page(b, s.voters, r, {}, {});
       },
       1},
      {"service nodes out of key order",
       [&](StakeSetBuilder& b) {
         DelegationPage d = s.delegation_page();
         std::swap(d.service_nodes[0], d.service_nodes[1]);
         return stakes::add_state_page(b, s.voters, s.rest, d, {});
       },
       0},
      {"finality records before the registry",
       [&](StakeSetBuilder& b) {
         return stakes::add_state_page(b, s.voters, s.rest, {}, s.finality_page());
       },
       0},
      {"a banned key not in its chunk",
       [&](StakeSetBuilder& b) {
         FfgListsPage f = s.finality_page();
         // The number of keys stays the same, so the chunk's hash is what has to catch this.
         f.banned_keys[0][1] = 1;
         return stakes::add_state_page(b, s.voters, s.rest, s.delegation_page(), f);
       },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StakeSetBuilder b = builder();
    EXPECT_EQ(c.pages(b), c.want);
  }
  EXPECT_EQ(stake_set_words(StakeSetError::OutOfOrder), "out of order");
  EXPECT_EQ(stake_set_words(StakeSetError::TooMany), "with more stakes than can exist");
  EXPECT_EQ(stake_set_words(StakeSetError::RootMismatch), "that doesn't rebuild its root");
}

TEST(StakeSet, FaultsOnlyTheFinishSees) {
  // A last page that leaves a list short.
  {
    const ServedState s = honest_state(5, 3);
    const FinalitySnapshot snap = s.snapshot();
    StakeSetBuilder b =
        std::get<StakeSetBuilder>(stakes::start_stake_set(snap, root_of(snap), stakes::kMaxStakes));
    // Two of the three rest stakes. The page is accepted because more could still follow; only the
    // finish knows that nothing will.
    std::vector<StakeEntry> rest(s.rest.begin(), s.rest.end() - 1);
    ASSERT_EQ(stakes::add_state_page(b, s.voters, rest, {}, {}), stakes::kPageAccepted);
    auto got = stakes::finish_stake_set(std::move(b));
    EXPECT_EQ(std::get<StakeSetError>(got), StakeSetError::RootMismatch);
  }
  // Finality lists served (and committed to) out of their order.
  {
    ServedState s = honest_state(5, 3);
    // Swapped before download takes the snapshot, so the roots commit to the wrong order and every
    // page hash agrees. The order itself is tested at the finish.
    std::swap(s.finality.proven_keys[0], s.finality.proven_keys[1]);
    std::uint8_t page = stakes::kPageAccepted;
    auto got = download(s, 100, &page);
    EXPECT_EQ(page, stakes::kPageAccepted);
    EXPECT_EQ(std::get<StakeSetError>(got), StakeSetError::OutOfOrder);
  }
  // One outpoint among both the tree and the rest stakes.
  {
    ServedState s = honest_state(5, 3);
    s.rest[0] = s.voters[4];
    s.rest[0].amount += 7;
    // Sorts the rest list again after the outpoint was replaced. Each list is then in order on its
    // own and matches its commitment, and only a comparison of the two finds the shared outpoint.
    s.rest = StakeList::from(s.rest, true).entries;
    std::uint8_t page = stakes::kPageAccepted;
    auto got = download(s, 100, &page);
    EXPECT_EQ(page, stakes::kPageAccepted);
    EXPECT_EQ(std::get<StakeSetError>(got), StakeSetError::RootMismatch);
  }
}

}  // namespace
}  // namespace solvenby
