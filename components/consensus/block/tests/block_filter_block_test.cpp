// The filter of a whole block: which of its parts become items, and the
// filter header a block's filter_root must hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "common/worker_pool.h"
#include "consensus/block/block.h"
#include "consensus/block/block_filter.h"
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

// A block of `txs` transactions over random locks and outpoints drawn from
// small pools, so that items repeat within and across transactions (and
// across the parts a pooled gather splits the block into); every seventh
// transaction carries a Data output.
Block generated_block(std::mt19937_64& rng, std::size_t txs, std::size_t outputs) {
  auto pick = [&](std::size_t pool) {
    Hash256 x;
    const std::uint64_t v = rng() % pool;
    for (int i = 0; i < 8; ++i) x.bytes[i] = static_cast<std::uint8_t>(v >> (8 * i));
    x.bytes[31] = static_cast<std::uint8_t>(rng() % 3);
    return x;
  };
  Block b;
  b.header.prev_id = pick(1 << 30);
  b.transactions.push_back(coinbase(9));
  for (std::size_t t = 1; t < txs; ++t) {
    std::vector<TxInput> ins;
    for (std::size_t i = 0, n = 1 + rng() % 3; i < n; ++i)
      ins.push_back(input(pick(txs * 2), static_cast<std::uint32_t>(rng() % 4)));
    std::vector<TxOutput> outs;
    for (std::size_t o = 0, n = 1 + rng() % outputs; o < n; ++o)
      outs.push_back(payment(1 + o, pick(txs * outputs / 2 + 1)));
    if (t % 7 == 0) outs.push_back(TxOutput{0, Hash256{}, OutputKind::Data{{7}}});
    b.transactions.push_back(spend(std::move(ins), std::move(outs)));
  }
  return b;
}

// The filter gathered, hashed and sorted on pools is byte for byte the
// serial one and the one built from the item set, for blocks below and
// well above the size where the sorts start to spread.
TEST(BlockFilterItems, PooledFilterIsTheSerialFilter) {
  std::mt19937_64 rng(36);
  std::vector<Block> blocks;
  blocks.push_back(small_block());
  Block coinbase_only;
  coinbase_only.transactions.push_back(coinbase(1));
  blocks.push_back(coinbase_only);
  for (auto [txs, outputs] :
       {std::pair<std::size_t, std::size_t>{3, 2}, {70, 5}, {300, 30}, {513, 42}, {1000, 9}})
    blocks.push_back(generated_block(rng, txs, outputs));
  for (std::size_t threads : {1u, 2u, 15u}) {
    WorkerPool pool(threads, "test");
    const parallel::Loop loop = [&](std::size_t n, const std::function<void(std::size_t)>& f) {
      pool.parallel_for(n, f);
    };
    for (std::size_t k = 0; k < blocks.size(); ++k) {
      const Block& b = blocks[k];
      const BlockFilter serial = filter::block_filter(b);
      ASSERT_EQ(serial, filter::build(filter::items(b), b.header.prev_id)) << k;
      // Compared whole, printed small: a mismatch would dump kilobytes.
      EXPECT_TRUE(filter::block_filter(b, loop) == serial) << k << " on " << threads;
      EXPECT_EQ(filter::root(b, h(0x42), loop), filter::root(b, h(0x42))) << k << " on " << threads;
    }
  }
}

// The parallel sort orders like std::sort around the size where it starts
// to spread and for run boundaries falling inside runs of equal values.
TEST(ParallelSort, OrdersLikeTheSerialSort) {
  std::mt19937_64 rng(7);
  WorkerPool pool(3, "test");
  const parallel::Loop loop = [&](std::size_t n, const std::function<void(std::size_t)>& f) {
    pool.parallel_for(n, f);
  };
  for (std::size_t n :
       {std::size_t{0}, std::size_t{1}, parallel::kSortSerialBelow - 1, parallel::kSortSerialBelow,
        parallel::kSortSerialBelow + 17, std::size_t{50'001}}) {
    for (std::uint64_t range : {std::uint64_t{1}, std::uint64_t{3}, std::uint64_t{1} << 40}) {
      std::vector<std::uint64_t> v(n);
      for (auto& x : v) x = rng() % range;
      std::vector<std::uint64_t> want = v;
      std::sort(want.begin(), want.end());
      parallel::sort(v, std::less<>{}, loop);
      EXPECT_EQ(v, want) << n << " values below " << range;
    }
  }
}

}  // namespace
}  // namespace solvenby
