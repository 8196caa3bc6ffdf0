/*
 * Checks the genesis block of each network: building it twice gives equal bytes, its encoding
 * decodes back to the same block, its fields follow the network parameters, and its header
 * commitments match values computed again from the body. The parameterized tests run once per
 * network, and a plain test at the end compares the networks with each other.
 */
#include "consensus/rules/genesis.h"

#include <gtest/gtest.h>

#include <set>

#include "common/hashes.h"
#include "consensus/block/block_filter.h"
#include "consensus/block/merkle.h"
#include "consensus/stake/stake_root.h"

namespace solvenby {
namespace {

// Computed with Python's hashlib: the filter header of an empty filter
// (N = 0, no bytes) chained onto 32 zero bytes, and the root of the empty
// stake state (see gen_stake_root_vectors.py).
constexpr const char* kEmptyFilterRoot =
    "0d48e63ab894b300be1d2d4ef87d96da2dfb77b3afbf964a90ce317e6664f524";
// A fixed value catches a change that moves the builder and the stake root function together,
// which comparing one with the other would miss.
constexpr const char* kEmptyStakeRoot =
    "d1d7ca0ef71454167315dc1283e280127270c3e90c97937304f97ec654ad1e36";

// Feeds both the parameterized suite and the comparison across networks, whose expected counts of
// 3 must follow the length of this list.
constexpr Network kNetworks[] = {Network::mainnet, Network::testnet, Network::regtest};

// The genesis blocks are built, never validated: nothing here asks their
// headers to meet their bits.
class GenesisTest : public ::testing::TestWithParam<Network> {
 protected:
  // GetParam() works only inside a running parameterized test, so plain tests look up the
  // parameters themselves.
  const NetworkParams& params() const { return NetworkParams::of(GetParam()); }
};

TEST_P(GenesisTest, BuildsTheSameBytesEveryTime) {
  const Block a = genesis::block(params());
  const Block b = genesis::block(params());
  EXPECT_EQ(a.encode(), b.encode());
  EXPECT_EQ(a.id(), b.id());

  auto back = codec::decode_whole(a.encode(), Block::decode);
  // Stops before the result is dereferenced below, which needs a decoded block.
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, a);
}

TEST_P(GenesisTest, HeaderFieldsAndBody) {
  const Block g = genesis::block(params());
  const BlockHeader& h = g.header;
  EXPECT_EQ(h.version, 4u);
  EXPECT_TRUE(h.prev_id.is_zero());
  EXPECT_TRUE(h.reserved_root.is_zero());
  EXPECT_EQ(h.extra, (std::array<std::uint8_t, 32>{}));
  EXPECT_EQ(h.algo, 0);
  EXPECT_EQ(h.time, params().genesis_time);
  EXPECT_EQ(h.bits, params().genesis_bits);
  EXPECT_EQ(h.nonce, params().genesis_nonce);

  // Must hold before the first transaction is read by index.
  ASSERT_EQ(g.transactions.size(), 1u);
  const Transaction& cb = g.transactions[0];
  EXPECT_TRUE(cb.is_coinbase());
  EXPECT_EQ(cb.version, 2u);
  // With no outputs, the genesis coinbase creates no coins.
  EXPECT_TRUE(cb.outputs.empty());
  EXPECT_EQ(cb.lock_time, 0u);
  EXPECT_TRUE(cb.extensions.empty());
  EXPECT_TRUE(g.proof.is_none());
  EXPECT_TRUE(g.votes.empty());
  EXPECT_TRUE(g.extensions.empty());
  EXPECT_TRUE(g.attestations.empty());
  EXPECT_TRUE(g.evidence.empty());
  EXPECT_TRUE(g.stake_changes().empty());
}

TEST_P(GenesisTest, CommitmentsAgreeWithTheBlockFunctions) {
  const Block g = genesis::block(params());
  const BlockHeader& h = g.header;

  // Five leaves: the coinbase's wtxid and the four body leaves.
  const auto leaves = g.tx_and_body_leaves(g.stake_changes());
  // Guards the index access below and fixes the number of leaves under the merkle root.
  ASSERT_EQ(leaves.size(), 5u);
  EXPECT_EQ(leaves[0], g.transactions[0].wtxid());
  EXPECT_EQ(h.merkle_root, merkle::root(leaves));
  EXPECT_EQ(h.merkle_root, g.merkle_root());

  const BlockFilter f = filter::block_filter(g);
  EXPECT_EQ(f.n, 0u);
  EXPECT_TRUE(f.bytes.empty());
  // Genesis has no parent, so the zero hash takes the place of the previous filter value in the
  // chain.
  EXPECT_EQ(h.filter_root, filter::root(g, Hash256{}));
  EXPECT_EQ(h.filter_root.hex(), kEmptyFilterRoot);

  EXPECT_EQ(h.stake_root, stake_root::root_v3(stake_root::empty()));
  EXPECT_EQ(h.stake_root.hex(), kEmptyStakeRoot);

  // Version 4: the id is the SHA-256d of the 217 header bytes.
  const auto bytes = h.encode();
  EXPECT_EQ(g.id(), hashes::sha256d(ByteView(bytes)));
  EXPECT_EQ(g.id(), h.hash());
  // The id must come out the same from the raw header bytes, from the header's own hash and from
  // the header with its proof.
  EXPECT_EQ(g.id(), Block::id_from_parts(HeaderWithProof{h, g.proof}));
}

// Supplies the parameters; the tests above have no cases to run without it.
INSTANTIATE_TEST_SUITE_P(Networks, GenesisTest, ::testing::ValuesIn(kNetworks));

// Puts each network's values in sets, which drop duplicates, so a size of 3 means that all three
// networks differ. A shared id would make two networks start from the same block.
TEST(GenesisNetworksTest, ShareTheTimeAndDifferInNonceBitsAndId) {
  std::set<Hash256> ids;
  std::set<std::uint64_t> nonces;
  std::set<std::uint32_t> bits;
  const std::uint64_t time = genesis::block(NetworkParams::of(Network::mainnet)).header.time;
  for (Network n : kNetworks) {
    const Block g = genesis::block(NetworkParams::of(n));
    EXPECT_EQ(g.header.time, time);
    ids.insert(g.id());
    nonces.insert(g.header.nonce);
    bits.insert(g.header.bits);
  }
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_EQ(nonces.size(), 3u);
  EXPECT_EQ(bits.size(), 3u);
}

}  // namespace
}  // namespace solvenby
