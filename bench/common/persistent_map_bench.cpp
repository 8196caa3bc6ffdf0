// PersistentMap against std::map at 1,000,000 entries: copying a whole state,
// inserting into a fresh copy of a shared state (the per-block pattern),
// inserting into an unshared map, and lookups.
#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <vector>

#include "common/persistent_map.h"

#include "bench_smoke.h"

namespace {

using solvenby::PersistentMap;
using PMap = PersistentMap<std::uint64_t, std::uint64_t>;
using SMap = std::map<std::uint64_t, std::uint64_t>;

const std::size_t kEntries = solvenby::bench::sized<std::size_t>(1'000'000, 20'000);

const std::vector<std::uint64_t>& keys() {
  static const std::vector<std::uint64_t> k = [] {
    std::mt19937_64 rng(42);
    std::vector<std::uint64_t> v(kEntries);
    for (auto& x : v) x = rng();
    return v;
  }();
  return k;
}

template <class M>
const M& filled() {
  static const M m = [] {
    M out;
    for (std::uint64_t k : keys()) out.insert_or_assign(k, k);
    return out;
  }();
  return m;
}

template <class M>
void BM_Copy(benchmark::State& state) {
  const M& base = filled<M>();
  for (auto _ : state) {
    M copy = base;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_Copy<PMap>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Copy<SMap>)->Unit(benchmark::kMillisecond);

// One block's worth of changes: copy the parent state, then insert new keys.
template <class M>
void BM_CopyThenInsert1000(benchmark::State& state) {
  const M& base = filled<M>();
  std::mt19937_64 rng(7);
  for (auto _ : state) {
    M copy = base;
    for (int i = 0; i < 1000; ++i) copy.insert_or_assign(rng(), 1);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyThenInsert1000<PMap>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyThenInsert1000<SMap>)->Unit(benchmark::kMillisecond);

// Inserting into a map of 1,000,000 entries that a snapshot still shares:
// every insert copies a path.
void BM_InsertShared_PMap(benchmark::State& state) {
  PMap m = filled<PMap>();
  std::mt19937_64 rng(9);
  for (auto _ : state) m.insert_or_assign(rng(), 1);
}
BENCHMARK(BM_InsertShared_PMap);

// Inserting into an unshared map of 1,000,000 entries (nodes change in place).
template <class M>
void BM_InsertUnshared(benchmark::State& state) {
  M m;
  for (std::uint64_t k : keys()) m.insert_or_assign(k, k);
  std::mt19937_64 rng(11);
  for (auto _ : state) m.insert_or_assign(rng(), 1);
}
BENCHMARK(BM_InsertUnshared<PMap>);
BENCHMARK(BM_InsertUnshared<SMap>);

// Building a 1,000,000-entry map from nothing.
template <class M>
void BM_Build(benchmark::State& state) {
  for (auto _ : state) {
    M m;
    for (std::uint64_t k : keys()) m.insert_or_assign(k, k);
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_Build<PMap>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Build<SMap>)->Unit(benchmark::kMillisecond);

template <class M>
void BM_LookupHit(benchmark::State& state) {
  const M& m = filled<M>();
  std::size_t i = 0;
  for (auto _ : state) {
    std::uint64_t k = keys()[i++ % kEntries];
    if constexpr (std::is_same_v<M, PMap>) {
      benchmark::DoNotOptimize(m.find(k));
    } else {
      benchmark::DoNotOptimize(m.find(k));
    }
  }
}
BENCHMARK(BM_LookupHit<PMap>);
BENCHMARK(BM_LookupHit<SMap>);

template <class M>
void BM_IterateAll(benchmark::State& state) {
  const M& m = filled<M>();
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (const auto& kv : m) sum += kv.second;
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_IterateAll<PMap>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IterateAll<SMap>)->Unit(benchmark::kMillisecond);

void BM_ForEach_PMap(benchmark::State& state) {
  const PMap& m = filled<PMap>();
  for (auto _ : state) {
    std::uint64_t sum = 0;
    m.for_each([&](std::uint64_t, std::uint64_t v) { sum += v; });
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_ForEach_PMap)->Unit(benchmark::kMillisecond);

}  // namespace
