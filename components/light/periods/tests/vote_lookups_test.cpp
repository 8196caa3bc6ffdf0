// The lookups of the vote checks over a stored regtest chain, and the
// light client's rules around the consensus vote check.
#include "light/periods/vote_lookups.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include "consensus/stake/voter_draw.h"
#include "consensus/testing/stake_fixtures.h"
#include "light/testing/header_chain.h"
#include "light/testing/store_fixture.h"

namespace solvenby {
namespace {

using light_testing::HeaderChain;
using namespace testing_stakes;

const NetworkParams& regtest_params() {
  return NetworkParams::of(Network::regtest);
}

class PeriodLookupsTest : public light_testing::StoreTest {
 protected:
  PeriodLookupsTest() : store(open_store()) {
    chain.extend(30);
    EXPECT_TRUE(store.accept_headers(chain.headers(), 1'800'000'000));
  }
  HeaderChain chain;
  HeaderStore store;
};

// On regtest (periods of 10 from height 20) a block at height h is governed
// by the period start two periods below it.
TEST_F(PeriodLookupsTest, PeriodStartWalksBackToTheSnapshotHeight) {
  struct Case {
    std::uint64_t height;
    std::optional<std::uint64_t> start;
  };
  const Case cases[] = {{19, std::nullopt}, {20, 10}, {25, 10}, {29, 10}, {30, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    auto got = stakes::period_start(store, chain.id_at(c.height), c.height);
    ASSERT_TRUE(got) << got.error().message();
    if (c.start) {
      EXPECT_EQ(*got, chain.id_at(*c.start));
    } else {
      EXPECT_FALSE(*got);
    }
  }
  // A header missing on the way is damage.
  auto gap = stakes::period_start(store, Hash256{{7}}, 25);
  ASSERT_FALSE(gap);
  EXPECT_EQ(gap.error().message(), "header store is damaged: a header's parent is missing");
}

TEST_F(PeriodLookupsTest, PeriodStakeListFromTheStoredState) {
  auto before = stakes::period_stake_list(store, chain.id_at(15), 15);
  ASSERT_TRUE(before && *before);
  EXPECT_EQ(**before, StakeList{});

  auto unstored = stakes::period_stake_list(store, chain.id_at(25), 25);
  ASSERT_TRUE(unstored);
  EXPECT_FALSE(*unstored);

  PeriodState state;
  state.drawn = StakeList::from(make_entries(3, 100), true).entries;  // stored in outpoint order
  state.unspent = state.drawn;
  state.unspent.push_back(make_entry(50, 1000));
  state.sits_out = {state.unspent.back().outpoint};
  state.root.active = 1;
  ASSERT_TRUE(store.save_period(chain.id_at(10), 10, state));
  auto list = stakes::period_stake_list(store, chain.id_at(25), 25);
  ASSERT_TRUE(list && *list);
  EXPECT_EQ((*list)->entries, state.drawn);
  EXPECT_EQ((*list)->total, 100u + 101 + 102 + 1000);  // the sitting-out stake counts
  EXPECT_TRUE((*list)->active);

  // A state of a failed build, or a drawn set out of order, does not read
  // as a list.
  state.root.active = StakeRootRecord::kFailed;
  EXPECT_EQ(stakes::voting_list(state), StakeList{});
  state.root.active = 1;
  std::swap(state.drawn[0], state.drawn[1]);
  EXPECT_EQ(stakes::voting_list(state), StakeList{});
}

TEST_F(PeriodLookupsTest, BlockSeedReadsTheStoredSeed) {
  auto got = stakes::block_seed(store, chain.id_at(5));
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((*got)->id, chain.id_at(5));
  EXPECT_EQ((*got)->time, chain.headers()[4].header.time);
  auto rec = store.header(chain.id_at(5));
  EXPECT_EQ((*got)->seed, *(*rec)->seed);

  auto none = stakes::block_seed(store, Hash256{{3}});
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  ASSERT_EQ(
      sqlite3_exec(store.raw_db(), "UPDATE headers SET seed = NULL", nullptr, nullptr, nullptr),
      SQLITE_OK);
  auto damaged = stakes::block_seed(store, chain.id_at(5));
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().message(), "header store is damaged: a stored header has no draw seed");
}

// 30 stakes whose voting keys are signer keys 1..30.
class CarriedVotesTest : public ::testing::Test {
 protected:
  CarriedVotesTest() {
    std::vector<StakeEntry> v;
    for (std::uint32_t n = 0; n < 30; ++n) {
      StakeEntry e = make_entry(n, 1000 + n);
      e.voting_key = e.effective_voting_key = signer.key(n + 1);
      e.finality_key[0] = static_cast<std::uint8_t>(n + 1);
      v.push_back(e);
    }
    list = StakeList::from(v, true);
    drawn = vote::draw_voters(list, parent.seed, 10);
    carrying.time = parent.time + 60;
  }

  Vote by(std::size_t index, bool approve) const {
    Vote v;
    v.stake = drawn[index].outpoint;
    v.block_id = parent.id;
    v.approve = approve;
    for (std::uint32_t n = 1; n <= 30; ++n) {
      if (signer.key(n) == drawn[index].voting_key) {
        v.signature = signer.sign(n, v.sighash(regtest_params().magic));
      }
    }
    return v;
  }

  std::uint8_t check(const std::vector<Vote>& votes, const BlockSummary& summary = {},
                     const stakes::FinalityKeySet& burned = {}) const {
    return stakes::check_carried_votes(parent, carrying, votes, summary, burned, list,
                                       regtest_params());
  }

  Signer signer;
  StakeList list;
  stakes::ParentRecord parent{filled(0xbb), filled(0x5e), 10'000};
  BlockHeader carrying;
  std::vector<StakeEntry> drawn;
};

TEST_F(CarriedVotesTest, OutcomesWithTheLightClientsRules) {
  const std::vector<Vote> reject = {by(0, false), by(1, false), by(2, false)};
  const std::vector<Vote> stand = {by(0, true), by(1, false), by(2, true)};
  ASSERT_EQ(check(reject), vote::kParentCancelled);
  ASSERT_EQ(check(stand), vote::kParentStands);
  // Too few votes for the voters drawn: the rules refuse it.
  EXPECT_EQ(check({by(0, true)}), stakes::kVotesRefused);

  BlockSummary changes;
  changes.stake_changes.staked.push_back(OutPoint{filled(1), 0});
  EXPECT_EQ(check(reject, changes), stakes::kVotesRefused);
  EXPECT_EQ(check(stand, changes), vote::kParentStands);

  // A stake whose finality key is burned spoils the block's votes.
  const stakes::FinalityKeySet burned = {drawn[1].finality_key};
  EXPECT_EQ(check(stand, {}, burned), stakes::kVotesRefused);
  FinalityKey other{};
  other[0] = 0xee;
  EXPECT_EQ(check(stand, {}, {other}), vote::kParentStands);

  // A broken vote rule is an outcome, not a failure.
  std::vector<Vote> forged = stand;
  forged[0].approve = false;
  EXPECT_EQ(check(forged), stakes::kVotesRefused);

  // While voting is not active no vote may be carried.
  list.active = false;
  EXPECT_EQ(check(stand), stakes::kVotesRefused);
  EXPECT_EQ(check({}), vote::kNoVotes);
}

}  // namespace
}  // namespace solvenby
