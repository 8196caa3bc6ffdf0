// The chain interface over the node: a genesis-only node, then a mined
// regtest chain with a side branch, stored finality states, a damaged
// stored block and the pool's admission.
#include "node/api/node_chain_api.h"

#include <gtest/gtest.h>

#include "chain/testing/chain_builder.h"
#include "chain/testing/state_access.h"
#include "node/testing/mempool_chain.h"
#include "node/testing/node_harness.h"

namespace solvenby {
namespace {

using node_testing::MempoolChain;

// The lookups return a result that may hold an empty optional, so a single * opens only the
// result. At height 1, past the tip of a genesis-only chain, the call succeeds and the optional
// inside is empty.
TEST(NodeChainApiOverNode, GenesisOnly) {
  node_testing::TestNode n;
  LockedMempool pool;
  NodeChainApi api(n.node, pool);
  const Hash256 genesis = n.node->with_chain([](ChainState& cs) { return cs.tip(); });
  auto tip = api.tip();
  ASSERT_TRUE(tip);
  EXPECT_EQ(tip->height, 0u);
  EXPECT_EQ(tip->id, genesis);
  EXPECT_EQ(*api.block_id_at(0), std::optional<Hash256>(genesis));
  EXPECT_EQ(*api.block_id_at(1), std::nullopt);
  auto h = api.header(genesis);
  ASSERT_TRUE(h && *h);
  EXPECT_EQ(BlockHeader::id_with_proof_hash(**h), genesis);
  EXPECT_EQ(*api.votes_on_block(genesis), VoteVerdict::NotRejected);
  EXPECT_TRUE(api.pending_summaries()->empty());
  EXPECT_TRUE(api.finality_keys_at(genesis)->empty());
  // Copies share the node.
  NodeChainApi copy = api;
  EXPECT_EQ(copy.tip()->id, genesis);
  n.node->stop();
}

// Builds the interface from callbacks instead of a node: chain access goes through
// locked().with_chain, admission uses the pool of chain_, and the relay callback only records ids,
// so a test can count what would have been sent to peers.
class NodeChainApiTest : public ::testing::Test {
 protected:
  NodeChainApiTest()
      : api_([this](const std::function<void(ChainState&)>& f) { chain_.locked().with_chain(f); },
             chain_.pool(),
             [this](const Hash256& id, const Transaction&) { relayed_.push_back(id); }) {}

  // Reaches the state directly, without the locked() wrapper that api_ goes through. Tests use it
  // to work out expected values and to plant data.
  ChainState& cs() { return chain_.state(); }

  // The order of these members matters: api_ is built from chain_.pool() and its callbacks use
  // chain_ and relayed_, so it is declared last, built last and destroyed first.
  MempoolChain chain_;
  std::vector<Hash256> relayed_;
  NodeChainApi api_;
};

TEST_F(NodeChainApiTest, ActiveChainHeadersAndFilters) {
  const Hash256 mined = chain_.mine();
  const std::uint64_t height = MempoolChain::kBaseBlocks + 1;
  auto tip = api_.tip();
  ASSERT_TRUE(tip);
  EXPECT_EQ(tip->height, height);
  EXPECT_EQ(tip->id, mined);
  EXPECT_EQ(*api_.block_id_at(height), std::optional<Hash256>(mined));
  EXPECT_EQ(*api_.block_id_at(height + 1), std::nullopt);
  // Samples the first block after genesis, the middle and the tip. Genesis is left out because the
  // loop looks up each block's parent in the index.
  for (std::uint64_t at : {std::uint64_t{1}, height / 2, height}) {
    // The first * opens the result, the second the optional. Both hold a value because no sampled
    // height is above the tip.
    const Hash256 id = **api_.block_id_at(at);
    auto h = api_.header(id);
    ASSERT_TRUE(h && *h);
    EXPECT_EQ(BlockHeader::id_with_proof_hash(**h), id);
    auto b = api_.block(id);
    ASSERT_TRUE(b && *b);
    EXPECT_EQ((*b)->id(), id);
    EXPECT_EQ((*b)->header, (*h)->header);
    auto f = api_.block_filter(id);
    ASSERT_TRUE(f && *f);
    EXPECT_EQ(**f, filter::block_filter(**b));
    // A filter root is computed from the block and its parent's root, so checking one needs the
    // parent's header as well as the block.
    const Hash256 parent_root = cs().block_index().at((*h)->header.prev_id).header.filter_root;
    EXPECT_EQ(filter::root(**b, parent_root), (*h)->header.filter_root);
    EXPECT_TRUE(api_.block_transactions(id)->empty());
    EXPECT_EQ(*api_.votes_on_block(id), VoteVerdict::NotRejected);
    EXPECT_TRUE(api_.finality_keys_at(id)->empty());
  }
}

TEST_F(NodeChainApiTest, SideBranchIsIndexedButNotActive) {
  Block main = chain_.template_on(0);
  Block side = main;
  // Both blocks come from one template on the same parent. The changed time gives the second its
  // own id, and it is set before seal so that the sealed header is the final one.
  side.header.time += 1;
  chain_.seal(main);
  chain_.seal(side);
  // Order matters: the first block accepted becomes the tip, and its sibling at the same height is
  // stored without replacing it.
  ASSERT_EQ(*chain_.accept(main), AcceptOutcome::Connected);
  ASSERT_EQ(*chain_.accept(side), AcceptOutcome::StoredNotActive);
  const Hash256 id = side.id();
  auto h = api_.header(id);
  ASSERT_TRUE(h && *h);
  EXPECT_EQ(BlockHeader::id_with_proof_hash(**h), id);
  for (std::uint64_t at = 0; at <= api_.tip()->height; ++at) EXPECT_NE(**api_.block_id_at(at), id);
  EXPECT_TRUE(*api_.block(id));  // stored, so served
  EXPECT_EQ(*api_.votes_on_block(id), VoteVerdict::NotRejected);
  EXPECT_TRUE(api_.finality_keys_at(id)->empty());
}

// An unknown id is an ordinary answer: the optionals come back empty, the lists empty and the
// verdict NotRejected, each inside a successful result. A block that is stored but can't be read
// gives an error instead.
TEST_F(NodeChainApiTest, UnknownBlockIsNoError) {
  Hash256 unknown;
  unknown.bytes.fill(0xEE);
  EXPECT_EQ(*api_.header(unknown), std::nullopt);
  EXPECT_EQ(*api_.block(unknown), std::nullopt);
  EXPECT_EQ(*api_.block_filter(unknown), std::nullopt);
  EXPECT_TRUE(api_.block_transactions(unknown)->empty());
  EXPECT_EQ(*api_.votes_on_block(unknown), VoteVerdict::NotRejected);
  EXPECT_TRUE(api_.finality_keys_at(unknown)->empty());
}

// A stored block whose bytes no longer decode: the chain state's own
// sentence, passed on by every operation that reads the block.
TEST_F(NodeChainApiTest, DamagedStoredBlockGivesTheChainErrorText) {
  const Hash256 id = cs().active_id_at(5);
  StoreBatch batch;
  // Only the row in Blocks is overwritten. The id still stands at height 5 of the active chain, so
  // the failure comes from decoding the body and not from a failed lookup.
  batch.put(ColumnFamily::Blocks, chain_testing::key_of(id), Bytes{1, 2, 3});
  ASSERT_TRUE(chain_testing::ChainStateAccess::store(cs()).write(std::move(batch)));
  // The expected text is taken from the chain state itself, so the test checks that it is passed
  // on unchanged without fixing its wording.
  auto expected = cs().read_block(id);
  ASSERT_FALSE(expected);
  const std::string text = expected.error().message();
  EXPECT_FALSE(text.empty());
  auto b = api_.block(id);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error(), text);
  auto f = api_.block_filter(id);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error(), text);
  auto e = api_.block_transactions(id);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), text);
  // Votes on its parent read it as the child.
  auto v = api_.votes_on_block(cs().active_id_at(4));
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error(), text);
}

// Keys differ only in their first byte, so they sort by b: key_of(1), then key_of(2), then
// key_of(3).
FinalityKey key_of(std::uint8_t b) {
  FinalityKey k{};
  k[0] = b;
  k[47] = 0x5A;
  return k;
}

// The tip's finality state with unbonding entries and burned keys, as a
// staked chain would hold them, put where the chain state looks first.
TEST_F(NodeChainApiTest, CoinStatusesAndBurnedKeys) {
  const auto spent = chain_.coin();
  const auto unbonding = chain_.coin();
  const auto pending = chain_.coin();
  const auto plain = chain_.coin();
  Transaction spend = chain_.pay(spent, 1'000);
  ASSERT_TRUE(api_.submit_transaction(spend));
  chain_.mine();

  // Read after the spend is mined, because the state below is stored under this id. Another block
  // would move the tip away from the planted entry.
  const Hash256 tip = cs().tip();
  // Starts from a copy of the tip's real state, so everything but the unbonding entries and banned
  // keys stays as the chain made it.
  FfgState state = *cs().finality_state_copy_at(tip);
  // The last field is the epoch that coin() reports: 7 here gives Withdrawable with epoch 7, while
  // kNoEpoch in the next entry gives NoEpochYet with epoch 0.
  state.unbonding.insert_or_assign(unbonding.first, ffg::UnbondingEntry{{}, key_of(1), 10, 7});
  state.unbonding.insert_or_assign(pending.first,
                                   ffg::UnbondingEntry{{}, key_of(2), 10, ffg::kNoEpoch});
  // Inserted as 3, 1, 2 so that the check for 1, 2, 3 further down shows the keys come back
  // sorted, not in order of insertion.
  for (std::uint8_t k : {3, 1, 2}) state.banned_keys.insert_or_assign(key_of(k), ffg::Unit{});
  chain_testing::ChainStateAccess::state_cache(cs()).borrow()->insert(
      tip, std::make_shared<const FinalityEntry>(FinalityEntry{std::move(state), {}, {}}));

  // A spent coin and an output that never existed get the same answer, NotUnspent. The epoch is 0
  // in every case but Withdrawable.
  const struct {
    const char* name;
    OutPoint outpoint;
    CoinStatus::Kind kind;
    std::uint64_t epoch;
  } cases[] = {
      {"spent", spent.first, CoinStatus::Kind::NotUnspent, 0},
      {"never created", OutPoint{spend.txid(), 9}, CoinStatus::Kind::NotUnspent, 0},
      {"unspent, no stake", plain.first, CoinStatus::Kind::NotUnbonding, 0},
      {"unbonding", unbonding.first, CoinStatus::Kind::Withdrawable, 7},
      {"unbonding, no epoch yet", pending.first, CoinStatus::Kind::NoEpochYet, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = api_.coin(c.outpoint);
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->kind, c.kind);
    EXPECT_EQ(s->epoch, c.epoch);
  }
  EXPECT_EQ(*api_.finality_keys_at(tip),
            (std::vector<FinalityKey>{key_of(1), key_of(2), key_of(3)}));
  // Burned keys are answered for the block asked about: only the tip's entry was changed, so
  // height 3 still has none.
  EXPECT_TRUE(api_.finality_keys_at(cs().active_id_at(3))->empty());
}

TEST_F(NodeChainApiTest, SubmitAdmitsRelaysAndRefuses) {
  const Transaction tx = chain_.pay(chain_.coin(), 1'000);
  auto sent = api_.submit_transaction(tx);
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(*sent, tx.txid());
  EXPECT_EQ(relayed_, std::vector<Hash256>{tx.txid()});
  auto pending = api_.pending_summaries();
  ASSERT_EQ(pending->size(), 1u);
  EXPECT_EQ((*pending)[0].txid(), tx.txid());

  const Transaction cheap = chain_.pay(chain_.coin(), 1);
  Transaction missing = tx;
  // A changed input makes this a different transaction from the admitted one, so it is refused for
  // its input and not as a duplicate. The 0 in the expected error is the input's position, not the
  // output index 77.
  missing.inputs[0].prevout.index = 77;
  const struct {
    const char* name;
    Transaction tx;
    std::string text;
  } refusals[] = {
      {"again", tx, "transaction is already in the mempool"},
      {"missing input", missing, MempoolError::invalid(TxError::missing_input(0)).message()},
      {"fee below the minimum", cheap,
       MempoolError::fee_too_low(1, cheap.encoded_size()).message()},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    auto refused = api_.submit_transaction(r.tx);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), r.text);
  }
  // The three refusals leave no trace: the one relay and the one pending entry are those of the
  // first submission.
  EXPECT_EQ(relayed_.size(), 1u);
  EXPECT_EQ(api_.pending_summaries()->size(), 1u);
}

}  // namespace
}  // namespace solvenby
