// The filter of a whole block: which of its parts become items, and the
// filter header a block's filter_root must hold.
#include <gtest/gtest.h>

#include "consensus/primitives/block.h"
#include "consensus/primitives/block_filter.h"
#include "consensus/testing/block_fixtures.h"

namespace solvenby {
namespace {

using namespace block_fixtures;

Bytes item(const Hash256& lock) {
  return Bytes(lock.bytes.begin(), lock.bytes.end());
}

Block small_block() {
  Block b;
  b.header.prev_id = h(0x5A);
  b.transactions.push_back(coinbase(3));  // pays h(0xC0)
  TxOutput data{0, h(0xDD), OutputKind::Data{{1, 2, 3}}};
  TxOutput ext{0, h(0xEE), OutputKind::Extension{9, {4}}};
  b.transactions.push_back(
      spend({input(h(0x70), 0x01020304)}, {payment(1, h(0xAA)), payment(2, h(0xAA)), data, ext,
                                           stake(3, h(0xBB)), unbonding(4, h(0xCC))}));
  return b;
}

TEST(BlockFilterItems, LocksAndSpentOutpointsOnce) {
  filter::ItemSet items = filter::items(small_block());
  Bytes outpoint(32, 0x70);
  append(outpoint, Bytes{0x04, 0x03, 0x02, 0x01});  // index little-endian
  filter::ItemSet expected = {item(h(0xC0)), item(h(0xAA)), item(h(0xEE)),
                              item(h(0xBB)), item(h(0xCC)), outpoint};
  EXPECT_EQ(items, expected);  // the two payments to 0xAA count once, the data lock never

  BlockFilter f = filter::block_filter(small_block());
  EXPECT_EQ(f.n, 6u);
  EXPECT_EQ(f, filter::build(items, h(0x5A)));
  const Hash256 key = small_block().header.prev_id;
  for (const Bytes& i : expected) EXPECT_TRUE(filter::match_any(f, key, {i}));
  EXPECT_FALSE(filter::match_any(f, key, {item(h(0xDD))}));  // 1 in 784,931 chance of a false hit
}

TEST(BlockFilterItems, AnOutpointIsNeverMistakenForALock) {
  // A spent txid with the same bytes as a paid lock: two items, not one.
  Block b;
  b.transactions.push_back(spend({input(h(0xAA), 0), input(h(0xAA), 0)}, {payment(1, h(0xAA))}));
  filter::ItemSet items = filter::items(b);
  EXPECT_EQ(items.size(), 2u);
  EXPECT_EQ(filter::block_filter(b), filter::build(items, b.header.prev_id));
  EXPECT_EQ(filter::block_filter(b).n, 2u);
}

TEST(BlockFilterItems, TheParentIdKeysTheFilter) {
  Block a = small_block();
  Block b = a;
  b.header.prev_id = h(0x5B);
  EXPECT_EQ(filter::items(a), filter::items(b));
  EXPECT_NE(filter::block_filter(a).bytes, filter::block_filter(b).bytes);
}

TEST(BlockFilterRoot, EmptyCoinbaseAndChaining) {
  Block genesis;
  genesis.transactions.push_back(Transaction{});
  BlockFilter f = filter::block_filter(genesis);
  EXPECT_EQ(f.n, 0u);
  EXPECT_TRUE(f.bytes.empty());
  const Hash256 id = hashes::tagged_hash("SLVB/filter/v1", Bytes(8, 0));
  Bytes msg(id.bytes.begin(), id.bytes.end());
  msg.resize(64, 0);
  const Hash256 first = filter::root(genesis, Hash256{});
  EXPECT_EQ(first, hashes::tagged_hash("SLVB/filter-header/v1", msg));

  Block next = small_block();
  EXPECT_EQ(filter::root(next, first), filter::header(filter::block_filter(next).id(), first));
  EXPECT_NE(filter::root(next, first), filter::root(next, Hash256{}));
}

}  // namespace
}  // namespace solvenby
