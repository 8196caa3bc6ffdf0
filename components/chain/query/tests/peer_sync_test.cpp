/*
 * Checks the answers a node gives to syncing peers: locators, ids and headers after a locator,
 * stored proofs, summaries, transaction pages and the checkpoint test. The fixture connects 40
 * blocks and leaves a three-block branch unconnected, so that active and merely stored blocks can
 * be told apart. Some tests then reach behind the chain state, planting store records or editing
 * the block index, to bring about missing and corrupt data that normal block handling would not
 * leave.
 */
#include "chain/query/peer_sync.h"

#include <gtest/gtest.h>

#include "chain/chain_state.h"
#include "chain/testing/move_chain.h"
#include "chain/testing/state_access.h"
#include "chain/testing/temp_dir.h"

namespace solvenby {
namespace {

using chain_testing::move_to;
using chain_testing::MoveChain;

// A connected regtest chain of 40 blocks and a side branch.
class Serving : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = ChainState::create(dir.path() / "chain", NetworkParams::of(Network::regtest),
                                     TipMoveHooks{});  // a chain without stakes
    ASSERT_TRUE(loaded) << loaded.error().debug();
    cs.emplace(std::move(*loaded));
    chain.emplace(*cs);
    ids = chain->extend(cs->genesis_id(), 40, 1);
    ASSERT_TRUE(move_to(*cs, ids.back()));
    // Forks after height 30, so side[0] to side[2] have heights 31 to 33. The branch is never
    // moved to and the tip stays at 40.
    side = chain->extend(cs->active_id_at(30), 3, 9);
  }

  // Writes a record directly to the store, past the block handling, and replaces what was under
  // the key. This is how the tests plant pages and broken records.
  void put(ColumnFamily cf, ByteView key, const Bytes& value) {
    StoreBatch b;
    b.put(cf, Bytes(key.begin(), key.end()), value);
    ASSERT_TRUE(chain_testing::ChainStateAccess::store(*cs).write(std::move(b)));
  }

  chain_testing::TempDir dir;
  std::optional<ChainState> cs;
  std::optional<MoveChain> chain;
  std::vector<Hash256> ids, side;
};

TEST_F(Serving, BlockLocator) {
  std::vector<Hash256> want;
  // Ten single steps lead from the tip at 40 down to 31, then the gap doubles: 2, 4, 8 and 16 give
  // 29, 25, 17 and 1. The next step of 32 would pass genesis, so the list closes with height 0.
  for (std::uint64_t h : {40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 29, 25, 17, 1, 0})
    want.push_back(cs->active_id_at(h));
  EXPECT_EQ(cs->block_locator(), want);

  // A chain of 10 blocks or fewer lists every id down to genesis.
  auto small = ChainState::create(dir.path() / "small", NetworkParams::of(Network::regtest),
                                   TipMoveHooks{});
  ASSERT_TRUE(small);
  MoveChain c(*small);
  // Nine blocks and genesis make ten ids, just what the single steps cover, so no height is
  // skipped.
  const auto few = c.extend(small->genesis_id(), 9, 1);
  ASSERT_TRUE(move_to(*small, few.back()));
  // Active ids run from genesis up while a locator starts at the tip, hence the reversal.
  std::vector<Hash256> all(small->active_ids().rbegin(), small->active_ids().rend());
  EXPECT_EQ(small->block_locator(), all);
}

TEST_F(Serving, IdsAfterLocator) {
  // Active ids are indexed by height, so this range holds heights 13 to 17, the five blocks after
  // height 12.
  const std::vector<Hash256> after_12(cs->active_ids().begin() + 13, cs->active_ids().begin() + 18);
  struct Case {
    const char* name;
    std::vector<Hash256> locator;
    std::size_t limit;
    std::vector<Hash256> want;
  };
  const std::vector<Case> cases = {
      {"first active id fixes the start",
       {Hash256{{0xEE}}, side[1], cs->active_id_at(12), cs->active_id_at(3)},
       5,
       after_12},
      {"no active id: from height 1",
       {Hash256{{0xEE}}, side[2]},
       3,
       {cs->active_id_at(1), cs->active_id_at(2), cs->active_id_at(3)}},
      {"empty locator: from height 1", {}, 1, {cs->active_id_at(1)}},
      {"the tip: nothing after it", {cs->tip()}, 500, {}},
      {"limit beyond the tip", {cs->active_id_at(38)}, 500, {cs->active_id_at(39), cs->tip()}},
      {"limit 0", {cs->active_id_at(3)}, 0, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(cs->ids_after_locator(c.locator, c.limit), c.want) << c.name;
}

TEST_F(Serving, HeadersWithProofsStayWithinTheBudget) {
  const std::vector<Hash256> loc{cs->active_id_at(10)};
  // The blocks here carry no merged proof, so each item costs one header plus the encoding of an
  // empty proof.
  const std::size_t item = BlockHeader::kSize + PowProof{}.encoded_size();
  struct Case {
    std::size_t limit, budget, want;
  };
  // From height 10, 30 headers remain up to the tip at 40, which is what a limit of 2000 returns.
  // The budget counts to the byte: 3 * item fits three items, one byte less only two.
  for (const Case& c : std::vector<Case>{{2000, 3'999'992, 30},
                                         {5, 3'999'992, 5},
                                         {2000, 3 * item, 3},
                                         {2000, 3 * item - 1, 2},
                                         {2000, 1, 1},  // the first item always goes
                                         {2000, 0, 1}}) {
    auto r = cs->headers_with_proofs_after(loc, c.limit, c.budget);
    ASSERT_TRUE(r) << r.error().debug();
    ASSERT_EQ(r->size(), c.want) << c.limit << " " << c.budget;
    for (std::size_t i = 0; i < r->size(); ++i) {
      EXPECT_EQ((*r)[i].header, cs->block_index().at(cs->active_id_at(11 + i)).header);
      EXPECT_TRUE((*r)[i].proof.is_none());
    }
  }
  // An active id missing from the index ends the answer there.
  chain_testing::ChainStateAccess::block_index(*cs).erase(cs->active_id_at(14));
  auto r = cs->headers_with_proofs_after(loc, 2000, 3'999'992);
  ASSERT_TRUE(r);
  // Heights 11, 12 and 13 are returned; the gap at 14 shortens the answer but is no error.
  EXPECT_EQ(r->size(), 3u);
}

TEST_F(Serving, StoredProofs) {
  const Hash256 id = cs->active_id_at(20);
  auto none = cs->stored_proof(id);
  // A known block without a proof is a success holding nothing, whereas an unknown id is an error.
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_EQ(cs->stored_proof(Hash256{{0xEE}}).error(), ChainError::orphan());

  // The index now claims a proof that the store does not hold. The flag stays set for the rest of
  // the test, so each later read has to find and decode a record.
  chain_testing::ChainStateAccess::block_index(*cs).at(id).has_proof = true;
  EXPECT_EQ(cs->stored_proof(id).error(),
            ChainError::corrupt("a merged block has no stored proof"));
  put(ColumnFamily::Proofs, id.bytes, Bytes{0x07});
  EXPECT_EQ(cs->stored_proof(id).error().kind, ChainError::Kind::Corrupt);
  put(ColumnFamily::Proofs, id.bytes, Bytes{0x00, 0x00});  // a byte left over
  EXPECT_EQ(cs->stored_proof(id).error().kind, ChainError::Kind::Corrupt);
  put(ColumnFamily::Proofs, id.bytes, PowProof{}.encode());
  auto p = cs->stored_proof(id);
  ASSERT_TRUE(p && *p);
  EXPECT_TRUE((*p)->is_none());
  // A corrupt proof fails the headers answer that reaches it.
  put(ColumnFamily::Proofs, id.bytes, Bytes{0x07});
  // The answer starts at height 19 and meets the broken proof at 20. It fails as a whole instead
  // of stopping after 19.
  EXPECT_EQ(cs->headers_with_proofs_after({{cs->active_id_at(18)}}, 2000, 3'999'992).error().kind,
            ChainError::Kind::Corrupt);
}

TEST_F(Serving, SummariesAndTransactionPagesOfActiveBlocksOnly) {
  // Connected blocks have their "v" record.
  const Hash256 id = cs->active_id_at(25);
  auto v = cs->read_block_summary(id);
  // The error is read only when the call itself failed, since a successful result has none to
  // show.
  ASSERT_TRUE(v && *v) << (v ? "absent" : v.error().debug());
  EXPECT_EQ((*v)->summary, chain->block(id).merkle_proofs());
  EXPECT_FALSE((*v)->cancels_parent);
  EXPECT_FALSE(*cs->read_block_summary(side[0]));  // stored but not active
  EXPECT_FALSE(*cs->read_block_summary(Hash256{{0xEE}}));

  EXPECT_FALSE(*cs->tx_page(id, 0));
  TxPageRecord page;
  page.last = true;
  page.state_hash = Hash256{{0x42}};
  // Only page 1 is planted, so the request for page 0 below must still find nothing.
  put(ColumnFamily::Serve, serve_key::page('d', id, 1), page.encode());
  // A page stored for the side block shows that it is refused for being off the active chain, not
  // for lack of a record.
  put(ColumnFamily::Serve, serve_key::page('d', side[0], 0), page.encode());
  auto got = cs->tx_page(id, 1);
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, page);
  EXPECT_FALSE(*cs->tx_page(id, 0));
  EXPECT_FALSE(*cs->tx_page(side[0], 0));

  // Undecodable stored records are Corrupt.
  Bytes extra = page.encode();
  // One byte too many is enough: a record must be used up completely by its decoding.
  extra.push_back(0);
  put(ColumnFamily::Serve, serve_key::page('d', id, 2), extra);
  EXPECT_EQ(cs->tx_page(id, 2).error().kind, ChainError::Kind::Corrupt);
  // Replaces the record written when the block was connected with one whose vote count has no
  // votes behind it.
  put(ColumnFamily::Serve, serve_key::votes(id), Bytes{0x06, 0, 0, 0});  // 6 votes
  EXPECT_EQ(cs->read_block_summary(id).error().kind, ChainError::Kind::Corrupt);
}

TEST_F(Serving, ReachesCheckpoint) {
  struct Case {
    const char* name;
    Hash256 id;
    bool want;
  };
  // These two blocks fork after height 20 and have heights 21 and 22, far outside the window below
  // the tip.
  const auto deep = chain->extend(cs->active_id_at(20), 2, 11);
  // With the tip at 40, height 34 is the lowest that counts and 33 is already 7 below. The branch
  // block built on height 37 is at 38 and counts although it is not active, so depth decides and
  // not membership of the active chain.
  const std::vector<Case> cases = {
      {"the tip", cs->tip(), true},
      {"an active block within 6 of the tip", cs->active_id_at(34), true},
      {"an old active block", cs->active_id_at(33), false},
      {"a branch 7 below the tip", side[2], false},  // height 33
      {"a branch block within 6 of the tip", chain->extend(cs->active_id_at(37), 1, 12)[0], true},
      {"a branch forking far below", deep[1], false},
      {"an unknown block", Hash256{{0xEE}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(cs->reaches_checkpoint(c.id), c.want) << c.name;
}

}  // namespace
}  // namespace solvenby
