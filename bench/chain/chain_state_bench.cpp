// Tip moves against the bare RocksDB synced-batch rate of the same store.
#include <benchmark/benchmark.h>
#include <rocksdb/db.h>
#include <rocksdb/write_batch.h>

#include <cstring>
#include <memory>
#include <string>

#include "chain/chain_state.h"
#include "chain/testing/move_chain.h"
#include "chain/testing/temp_dir.h"

#include "bare_rocksdb.h"
#include "bench_smoke.h"

namespace solvenby {
namespace {

const NetworkParams& regtest() {
  return NetworkParams::of(Network::regtest);
}

// One synced batch of a block's worth of small puts, as a tip move writes,
// straight through RocksDB (its default options, one column family).
void BM_BareSyncedBatch(benchmark::State& state) {
  chain_testing::TempDir dir;
  const std::unique_ptr<rocksdb::DB> db = bench_chain::open_bare(dir.path() / "bare");
  if (!db) {
    state.SkipWithError("open failed");
    return;
  }
  const rocksdb::WriteOptions synced = bench_chain::synced_writes();
  const std::string value(80, 0x5a);
  std::uint64_t n = 0;
  for (auto _ : state) {
    rocksdb::WriteBatch b;
    for (int i = 0; i < 12; ++i) {
      std::string key(36, 0);
      std::memcpy(key.data(), &n, sizeof(n));
      key[35] = static_cast<char>(i);
      b.Put(key, value);
    }
    ++n;
    if (!db->Write(synced, &b).ok()) state.SkipWithError("write failed");
  }
  state.counters["batches/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareSyncedBatch)->Unit(benchmark::kMillisecond)->UseRealTime();

// Connects a 10,000-block chain with a spend in every mature block, one
// synced commit per block.
void BM_Connect10000(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    chain_testing::TempDir dir;
    // The moves carry no stakes: without the chain's stake step.
    auto cs = ChainState::create(dir.path() / "chain", regtest(), TipMoveHooks{});
    chain_testing::MoveChain chain(*cs);
    const auto ids = chain.extend(cs->tip(), bench::sized(10'000, 500), 0);
    state.ResumeTiming();
    for (const Hash256& id : ids) {
      auto r = chain_testing::move_to(*cs, id);
      if (!r) {
        state.SkipWithError(
            ("move failed at " + std::to_string(cs->tip_height()) + ": " + r.error().debug())
                .c_str());
        break;
      }
    }
    state.counters["blocks/s"] =
        benchmark::Counter(static_cast<double>(ids.size()), benchmark::Counter::kIsRate);
  }
}
BENCHMARK(BM_Connect10000)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// A reorganisation of 100 blocks onto a sibling branch of 100, one commit.
void BM_Reorg100(benchmark::State& state) {
  chain_testing::TempDir dir;
  // The moves carry no stakes: without the chain's stake step.
  auto cs = ChainState::create(dir.path() / "chain", regtest(), TipMoveHooks{});
  chain_testing::MoveChain chain(*cs);
  const auto trunk = chain.extend(cs->tip(), 200, 0);
  const auto a = chain.extend(trunk.back(), 100, 1);
  const auto b = chain.extend(trunk.back(), 100, 2);
  (void)chain_testing::move_to(*cs, a.back());
  bool on_a = true;
  for (auto _ : state) {
    if (!chain_testing::move_to(*cs, on_a ? b.back() : a.back()))
      state.SkipWithError("reorg failed");
    on_a = !on_a;
  }
}
BENCHMARK(BM_Reorg100)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace solvenby
