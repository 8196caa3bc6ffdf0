/*
 * Tests how ChainState finds the stake snapshot and the stake-root record that apply to a block. A
 * block draws from the snapshot of the previous voter period's start, while a stake-root query
 * uses the start of its own period. The fixture connects 30 blocks without stake hooks, so none of
 * these records exist until a test puts one into the store. From there the tests cover missing and
 * damaged records, overlays that stand in for the store, and the limit of the snapshot cache.
 */
#include <gtest/gtest.h>

#include "chain/chain_state.h"
#include "chain/testing/move_chain.h"
#include "chain/testing/state_access.h"
#include "chain/testing/temp_dir.h"

namespace solvenby {
namespace {

using chain_testing::move_to;
using chain_testing::MoveChain;

const NetworkParams& regtest() {
  return NetworkParams::of(Network::regtest);
}

// Entries differ in outpoint and amount, so lists of different length never compare equal. With
// `n` at 0 the list is empty.
StakeList list_of(std::uint8_t n, bool active) {
  std::vector<StakeEntry> entries;
  for (std::uint8_t i = 1; i <= n; ++i) {
    StakeEntry e;
    e.outpoint = OutPoint{Hash256{{i}}, i};
    e.amount = 1000u * i;
    entries.push_back(e);
  }
  return StakeList::from(std::move(entries), active);
}

// `fill` goes into both the root and the total, which lets a test tell which block's record it got
// back.
StakeRootRecord root_record(std::uint8_t fill) {
  StakeRootRecord r;
  r.voting_root = Hash256{{fill}};
  r.voting_total = fill;
  r.voting_count = 1;
  r.active = 1;
  return r;
}

// A regtest chain (voter periods of 10, stake epochs of 20) of 30 blocks.
class StakeSnapshots : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = ChainState::create(dir.path() / "chain", regtest(), TipMoveHooks{});  // no stakes
    ASSERT_TRUE(loaded) << loaded.error().debug();
    cs.emplace(std::move(*loaded));
    // Needed only to build the blocks, so it ends with SetUp while the connected state stays.
    MoveChain chain(*cs);
    auto ids = chain.extend(cs->genesis_id(), 30, 1);
    ASSERT_TRUE(move_to(*cs, ids.back()));
  }
  void put(Bytes key, Bytes value) {
    StoreBatch b;
    b.put(ColumnFamily::Meta, std::move(key), std::move(value));
    ASSERT_TRUE(chain_testing::ChainStateAccess::store(*cs).write(std::move(b)));
  }
  const Hash256& at(std::uint64_t h) const { return cs->active_id_at(h); }

  chain_testing::TempDir dir;
  std::optional<ChainState> cs;
};

TEST_F(StakeSnapshots, HeightsWithoutSnapshotHeightGetTheEmptySnapshot) {
  // Below two periods, and below the first stake epoch: nothing is read,
  // though no record is stored.
  for (std::uint64_t h : {0u, 5u, 19u}) {
    auto s = cs->stake_snapshot_at(at(h));
    ASSERT_TRUE(s) << h << " " << s.error().debug();
    EXPECT_EQ(**s, StakeList{});
  }
  EXPECT_EQ(*cs->snapshot_active_at(at(3)), false);
  auto unknown = cs->stake_snapshot_at(Hash256{{0xEE}});
  // A block that isn't in the index is an error, unlike a low height, which gets the empty list.
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), ChainError::corrupt("unknown block").message());
}

TEST_F(StakeSnapshots, SnapshotOfThePreviousPeriodStart) {
  // Height 25 draws from the snapshot stored for the block at 10.
  auto missing = cs->stake_snapshot_at(at(25));
  // Height 25 is in the period from 20, and the one before starts at 10. Once a snapshot is due,
  // its absence is corruption and not an empty list.
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            ChainError::corrupt("voter period has no snapshot").message());
  put(meta_key::snapshot(at(10)), list_of(3, true).encode());
  auto s = cs->stake_snapshot_at(at(25));
  ASSERT_TRUE(s) << s.error().debug();
  EXPECT_EQ(**s, list_of(3, true));
  // Height 29 is in the same period as 25 and so uses the same snapshot.
  EXPECT_TRUE(*cs->snapshot_active_at(at(29)));
  // The overlay wins over the store, and serves a block with no record.
  std::map<Hash256, std::shared_ptr<const StakeList>> overlay{
      {at(20), std::make_shared<const StakeList>(list_of(1, false))}};
  auto o = cs->load_snapshot(at(30), 30, stake::snapshot_height(30, regtest()), &overlay);
  ASSERT_TRUE(o) << o.error().debug();
  // Compares addresses: the overlay's own object is handed out, not a copy of it.
  EXPECT_EQ(o->get(), overlay.at(at(20)).get());
}

TEST_F(StakeSnapshots, DamagedSnapshotsAreCorrupt) {
  Bytes flag2 = list_of(2, true).encode();
  // The flag is the last byte of the encoding, so this leaves the entries intact and spoils the
  // flag alone.
  flag2.back() = 2;
  Bytes longer = list_of(2, true).encode();
  longer.push_back(0);
  const std::pair<Bytes, std::string> cases[] = {
      {flag2, "invalid value: snapshot flag must be 0 or 1"},
      {longer, "trailing bytes after value"},
      {Bytes{1, 0}, "unexpected end of input"},
  };
  for (const auto& [bytes, text] : cases) {
    // Overwrites the same key in each round. That works only because a failed decode caches
    // nothing, which the check after the loop confirms.
    put(meta_key::snapshot(at(10)), bytes);
    auto s = cs->stake_snapshot_at(at(25));
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message(), ChainError::corrupt(text).message());
  }
  EXPECT_TRUE(chain_testing::ChainStateAccess::snapshot_cache(*cs).borrow()->empty());
}

TEST_F(StakeSnapshots, CacheIsEmptiedWholeWhenFull) {
  for (std::uint64_t h = 1; h <= 13; ++h) {
    put(meta_key::snapshot(at(h)), list_of(static_cast<std::uint8_t>(h % 4), false).encode());
  }
  // Passing the block's own height as the snapshot height makes each call load a different record,
  // so twelve calls fill the cache.
  for (std::uint64_t h = 1; h <= 12; ++h) ASSERT_TRUE(cs->load_snapshot(at(h), h, h));
  EXPECT_EQ(chain_testing::ChainStateAccess::snapshot_cache(*cs).borrow()->size(), 12u);
  // A cached one is found without growing the cache.
  ASSERT_TRUE(cs->load_snapshot(at(5), 5, 5));
  EXPECT_EQ(chain_testing::ChainStateAccess::snapshot_cache(*cs).borrow()->size(), 12u);
  ASSERT_TRUE(cs->load_snapshot(at(13), 13, 13));
  auto cache = chain_testing::ChainStateAccess::snapshot_cache(*cs).borrow();
  // The thirteenth snapshot finds the cache full: the twelve old ones go together and only the new
  // one remains.
  ASSERT_EQ(cache->size(), 1u);
  EXPECT_TRUE(cache->contains(at(13)));
}

TEST_F(StakeSnapshots, StakeRootRecords) {
  // Period 0 is the fixed empty record; above the tip there is none.
  EXPECT_EQ(**cs->stake_root_record(7), stake_root::empty());
  // The tip is at 30, so 31 succeeds with no record, whereas 15 belongs to a period that has begun
  // and must have one.
  EXPECT_FALSE(*cs->stake_root_record(31));
  auto missing = cs->stake_root_record(15);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            ChainError::corrupt("voter period has no stake root").message());
  const auto bytes = root_record(9).encode();
  put(meta_key::stakeroot(at(10)), Bytes(bytes.begin(), bytes.end()));
  // Heights 10 to 19 share the record stored for the block at 10.
  EXPECT_EQ(**cs->stake_root_record(19), root_record(9));
  EXPECT_EQ(*cs->stake_root_record_on_branch(at(17), 17), root_record(9));
  EXPECT_EQ(*cs->stake_root_record_on_branch(at(4), 4), stake_root::empty());
  std::map<Hash256, StakeRootRecord> overlay{{at(20), root_record(3)}};
  // Height 22 belongs to the period from 20, whose record exists only in the overlay.
  EXPECT_EQ(*cs->stake_root_record_on_branch(at(22), 22, &overlay), root_record(3));

  Bytes short_one(bytes.begin(), bytes.end() - 1);
  Bytes long_one(bytes.begin(), bytes.end());
  long_one.push_back(0);
  Bytes bad_active(bytes.begin(), bytes.end());
  // Changes the active byte alone; the length stays right, so the value itself has to be refused.
  bad_active[44] = 2;
  for (const Bytes& b : {short_one, long_one, bad_active}) {
    put(meta_key::stakeroot(at(10)), b);
    // The valid record read earlier from this key must not hide the damaged bytes.
    auto r = cs->stake_root_record(12);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ChainError::Kind::Corrupt);
  }
}

TEST_F(StakeSnapshots, AllStakesAndUnbondingReach) {
  auto none = cs->all_stakes();
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  StoreBatch b;
  // Three bytes can't be decoded as a stake, so listing must fail as a whole instead of skipping
  // the row.
  b.put(ColumnFamily::Stakes, Bytes(36, 1), Bytes{1, 2, 3});
  ASSERT_TRUE(chain_testing::ChainStateAccess::store(*cs).write(std::move(b)));
  auto bad = cs->all_stakes();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, ChainError::Kind::Corrupt);
  // An output that is no unbonding entry may be spent.
  EXPECT_EQ(*cs->stake_reached_at_tip(OutPoint{Hash256{{4}}, 0}), true);
}

}  // namespace
}  // namespace solvenby
