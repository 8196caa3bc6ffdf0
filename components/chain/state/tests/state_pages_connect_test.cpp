/*
 * Connects a short chain whose stake step is a stub and checks the state pages stored at each
 * period start. The stub and the expectations both call period_input, which gives the same data
 * for the same height, so stored pages can be compared byte for byte with a fresh build. The tests
 * then move the tip back to see the pages undone, and look pages up by stake root instead of by
 * block.
 */
#include <gtest/gtest.h>

#include "chain/state/chain_state.h"
#include "chain/store/state_pages.h"
#include "chain/testing/move_chain.h"
#include "chain/testing/temp_dir.h"

namespace solvenby {
namespace {

using chain_testing::dump;
using chain_testing::move_to;
using chain_testing::MoveChain;

// Height and n both go into the txid, so entries differ between periods and within one. Two bytes
// hold n, which therefore has to stay below 65'536.
StakeEntry stake(std::uint64_t height, std::uint32_t n) {
  StakeEntry e;
  e.outpoint.txid.bytes[0] = static_cast<std::uint8_t>(height);
  e.outpoint.txid.bytes[1] = static_cast<std::uint8_t>(n >> 8);
  e.outpoint.txid.bytes[2] = static_cast<std::uint8_t>(n);
  e.amount = 1000 + n;
  return e;
}

// The serving data a stake step hands over at a period start of height h:
// at height 10 enough stakes for two state pages, one page elsewhere.
std::shared_ptr<const PeriodPageInput> period_input(std::uint64_t h) {
  auto in = std::make_shared<PeriodPageInput>();
  const std::uint32_t n = h == 10 ? 3000 : 7;
  for (std::uint32_t i = 0; i < n; ++i) in->tree_stakes.push_back(stake(h, i));
  // The number 60'000 lies beyond the largest tree index, 2999, so this entry never repeats one of
  // the tree stakes.
  in->rest_stakes.push_back(stake(h, 60'000));
  in->record = stake_root::empty();
  in->record.voting_count = n;
  // Both roots are taken from the lists in this same input, so the two agree.
  in->chunk_roots = in->delegation.root();
  in->ffg_chunk_roots = in->ffg.list_roots();
  return in;
}

Hash256 state_hash_at(std::uint64_t h) {
  Hash256 s{};
  s.bytes[0] = static_cast<std::uint8_t>(h);
  return s;
}

class StatePagesOnConnect : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = ChainState::create(dir.path() / "chain", NetworkParams::of(Network::regtest));
    ASSERT_TRUE(loaded) << loaded.error().debug();
    cs.emplace(std::move(*loaded));
    const std::uint64_t I = cs->params->snapshot_interval;
    // The hook has to be in place before any test moves the tip, since the pages come from its
    // outcome. The interval is captured by value, so the hook keeps no reference into cs.
    cs->hooks.stake_step = [I](const ChainState&,
                               StakeStepInput& in) -> Result<StakeOutcome, ChainError> {
      StakeOutcome out;
      if (in.height % I == 0) {
        out.period = StakeOutcome::Period{state_hash_at(in.height), {}, period_input(in.height)};
      }
      return out;
    };
    chain.emplace(*cs);
    // The blocks are only stored here; the tests connect them. ids[0] is the block at height 1, so
    // ids[i] stands at height i + 1.
    ids = chain->extend(cs->active_chain.front(), 25, 1);
  }

  std::vector<KeyValue> serve_family() const { return *cs->store->scan(ColumnFamily::Serve); }

  // Members are destroyed in reverse order: the chain goes before the state it was built on, and
  // the state before the folder that holds its store.
  chain_testing::TempDir dir;
  std::optional<ChainState> cs;
  std::optional<MoveChain> chain;
  std::vector<Hash256> ids;
};

TEST_F(StatePagesOnConnect, BuiltOnConnectAndUndoneOnDisconnect) {
  // The heights 10, 20 and 25 below are written out and hold only for this interval.
  ASSERT_EQ(cs->params->snapshot_interval, 10u);
  ASSERT_TRUE(move_to(*cs, ids[4]));  // height 5
  const auto before = dump(*cs->store);

  ASSERT_TRUE(move_to(*cs, ids[24]));  // height 25: periods start at 10 and 20
  for (std::uint64_t h : {10u, 20u}) {
    const Hash256 id = cs->active_chain[h];
    // The stored pages are the from-scratch build, byte for byte.
    const std::vector<Bytes> want = serve::state_page_bytes(*period_input(h));
    ASSERT_EQ(want.size(), h == 10 ? 2u : 1u);
    for (std::uint32_t p = 0; p < want.size(); ++p) {
      auto stored = cs->store->get(ColumnFamily::Serve, serve_key::page('s', id, p));
      ASSERT_TRUE(stored && *stored) << h << " page " << p;
      EXPECT_EQ(**stored, want[p]) << h << " page " << p;
      auto read = cs->state_page(id, p);
      ASSERT_TRUE(read && *read);
      EXPECT_EQ((*read)->encode(), want[p]);
    }
    // One past the last page is an empty answer, not an error.
    EXPECT_FALSE(*cs->state_page(id, static_cast<std::uint32_t>(want.size())));
    auto counts = cs->serve_page_counts(id, FinalityScratch{});
    ASSERT_TRUE(counts);
    EXPECT_EQ(*counts, (PageCounts{1, static_cast<std::uint32_t>(want.size())}));
    // The transaction page carries the period's finality state hash.
    auto tx = cs->tx_page(id, 0);
    ASSERT_TRUE(tx && *tx);
    EXPECT_EQ((*tx)->state_hash, state_hash_at(h));
  }
  EXPECT_FALSE(*cs->state_page(cs->active_chain[15], 0));

  // Back to height 5: the serve records are as they were, byte for byte.
  ASSERT_TRUE(move_to(*cs, ids[4]));
  EXPECT_EQ(dump(*cs->store)[static_cast<std::size_t>(ColumnFamily::Serve)],
            before[static_cast<std::size_t>(ColumnFamily::Serve)]);
  // All 25 blocks were stored before the first dump, so going up and back down must leave the
  // whole store unchanged, not just the serve records.
  EXPECT_EQ(dump(*cs->store), before);
  EXPECT_FALSE(*cs->state_page(ids[9], 0));  // no longer active
}

TEST_F(StatePagesOnConnect, StakeChunkFindsThePeriodByItsRoot) {
  ASSERT_TRUE(move_to(*cs, ids[24]));
  const Hash256 id = cs->active_chain[20];
  const StakeRootRecord record = period_input(20)->record;
  StoreBatch b;
  const auto bytes = record.encode();
  // The lookup starts from a root, so the record that yields it is first stored under the id of
  // the period's block.
  b.put(ColumnFamily::Meta, meta_key::stakeroot(id), Bytes(bytes.begin(), bytes.end()));
  ASSERT_TRUE(cs->store->write(std::move(b)));

  const Hash256 root = stake_root::root_v3(record);
  auto page = cs->stake_chunk(root, 0);
  ASSERT_TRUE(page && *page) << (page ? "none" : page.error().debug());
  EXPECT_EQ((*page)->encode(), serve::state_page_bytes(*period_input(20)).front());
  // Seven stakes fill a single page, so page 1 does not exist.
  EXPECT_FALSE(*cs->stake_chunk(root, 1));
  EXPECT_FALSE(*cs->stake_chunk(Hash256{{0xEE}}, 0));

  // The empty stake state's page 0 is built on the spot.
  auto empty = cs->stake_chunk(stake_root::root_v3(stake_root::empty()), 0);
  ASSERT_TRUE(empty && *empty);
  // With only one page, it is both the one carrying the snapshot and the last.
  EXPECT_TRUE((*empty)->snapshot && (*empty)->last);
  EXPECT_EQ((*empty)->snapshot->stake_root, stake_root::empty());
  EXPECT_FALSE(*cs->stake_chunk(stake_root::root_v3(stake_root::empty()), 1));

  // A corrupt stored page is Corrupt.
  StoreBatch c;
  // This overwrites the page read above, so it has to come last.
  c.put(ColumnFamily::Serve, serve_key::page('s', id, 0), Bytes{1, 2, 3});
  ASSERT_TRUE(cs->store->write(std::move(c)));
  EXPECT_EQ(cs->stake_chunk(root, 0).error().kind, ChainError::Kind::Corrupt);
}

}  // namespace
}  // namespace solvenby
