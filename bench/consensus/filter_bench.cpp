// Compact filters of a full block: collecting the items of a block of
// 2,000 transactions (about 4,000 items), building its Golomb-Rice filter,
// and a wallet matching its locks against the filter.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "common/hashes.h"
#include "consensus/block/block.h"
#include "consensus/block/block_filter.h"

namespace solvenby {
namespace {

Hash256 counter_hash(std::uint64_t i) {
  std::uint8_t b[8];
  for (int k = 0; k < 8; ++k) b[k] = static_cast<std::uint8_t>(i >> (8 * k));
  return hashes::sha256(ByteView(b, 8));
}

// 2,000 one-input, one-output transactions: 4,000 distinct items.
Block full_block() {
  Block b;
  b.header.prev_id = counter_hash(999'999);
  b.transactions.emplace_back();
  for (std::uint64_t i = 0; i < 2'000; ++i) {
    Transaction tx;
    TxInput in;
    in.prevout = OutPoint{counter_hash(2 * i), static_cast<std::uint32_t>(i % 3)};
    tx.inputs.push_back(in);
    tx.outputs.push_back(TxOutput{1'000, counter_hash(2 * i + 1), OutputKind::Payment{}});
    b.transactions.push_back(std::move(tx));
  }
  return b;
}

void BM_BlockItems(benchmark::State& state) {
  Block b = full_block();
  for (auto _ : state) benchmark::DoNotOptimize(filter::items(b));
}
BENCHMARK(BM_BlockItems);

void BM_BuildFilter(benchmark::State& state) {
  Block b = full_block();
  filter::ItemSet items = filter::items(b);
  for (auto _ : state) benchmark::DoNotOptimize(filter::build(items, b.header.prev_id));
  state.counters["items"] = static_cast<double>(items.size());
}
BENCHMARK(BM_BuildFilter);

void BM_BlockFilterRoot(benchmark::State& state) {
  Block b = full_block();
  for (auto _ : state) benchmark::DoNotOptimize(filter::root(b, Hash256{}));
}
BENCHMARK(BM_BlockFilterRoot);

// A wallet with `range(0)` locks tests them against the block's filter; none
// is in the block.
void BM_MatchWallet(benchmark::State& state) {
  Block b = full_block();
  BlockFilter f = filter::block_filter(b);
  std::vector<Bytes> wallet;
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    Hash256 h = counter_hash(10'000'000 + static_cast<std::uint64_t>(i));
    wallet.emplace_back(h.bytes.begin(), h.bytes.end());
  }
  for (auto _ : state) benchmark::DoNotOptimize(filter::match_any(f, b.header.prev_id, wallet));
  state.counters["filter_bytes"] = static_cast<double>(f.bytes.size());
}
BENCHMARK(BM_MatchWallet)->Arg(1)->Arg(100)->Arg(1'000);

}  // namespace
}  // namespace solvenby
