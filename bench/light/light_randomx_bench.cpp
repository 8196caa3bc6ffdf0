// The header store's deferred RandomX checks against the bare library: one
// light machine on one thread, and one light machine per core over a shared
// cache (what the store's batch does), each hashing the same 48 inputs.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <vector>

#include "light/headers/header_store.h"
#include "pow_algos/randomx_engine.h"

namespace solvenby {
namespace {

constexpr std::size_t kInputs = 48;

const Hash256& bench_seed() {
  static Hash256 s = [] {
    Hash256 h;
    h.bytes.fill(0x42);
    return h;
  }();
  return s;
}

std::vector<Bytes> inputs() {
  std::vector<Bytes> out;
  for (std::size_t i = 0; i < kInputs; ++i) out.push_back(Bytes(217, static_cast<std::uint8_t>(i)));
  return out;
}

unsigned cores() { return std::min(16u, std::max(1u, std::thread::hardware_concurrency())); }

void BM_BareLightOneThread(benchmark::State& state) {
  auto cache = pow_algos::RandomxCache::create(ByteView(bench_seed().bytes)).value();
  auto vm = pow_algos::RandomxVm::new_light(cache).value();
  const auto in = inputs();
  for (auto _ : state) {
    for (const auto& b : in) benchmark::DoNotOptimize(vm.hash_light(b));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kInputs));
}

void BM_BareLightAllCores(benchmark::State& state) {
  auto cache = pow_algos::RandomxCache::create(ByteView(bench_seed().bytes)).value();
  const unsigned n = cores();
  std::vector<pow_algos::RandomxVm> vms;
  for (unsigned i = 0; i < n; ++i) vms.push_back(pow_algos::RandomxVm::new_light(cache).value());
  const auto in = inputs();
  for (auto _ : state) {
    std::vector<std::jthread> threads;
    for (unsigned t = 0; t < n; ++t) {
      threads.emplace_back([&, t] {
        for (std::size_t i = t; i < in.size(); i += n) benchmark::DoNotOptimize(vms[t].hash_light(in[i]));
      });
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kInputs));
  state.counters["threads"] = n;
}

void BM_StoreDeferredBatch(benchmark::State& state) {
  std::string dir = (std::filesystem::temp_directory_path() / "light-bench-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) return state.SkipWithError("no temporary folder");
  auto store = HeaderStore::open(std::filesystem::path(dir) / "headers.db", NetworkParams::of(Network::regtest));
  if (!store) return state.SkipWithError("the store did not open");
  auto engines = native_pow_engines();
  const auto in = inputs();
  // The seed's cache is made once, before timing.
  {
    DeferredProofs warm(*engines);
    (void)warm.randomx_check(bench_seed(), in[0], U256::max());
    (void)store->check_proof_of_work(warm);
  }
  for (auto _ : state) {
    DeferredProofs proofs(*engines);
    for (std::size_t i = 0; i < in.size(); ++i) {
      Hash256 id;
      id.bytes[0] = static_cast<std::uint8_t>(i);
      proofs.set_current(BlockHeader{}, id);
      (void)proofs.randomx_check(bench_seed(), in[i], U256::max());
    }
    auto seeds = store->check_proof_of_work(proofs);
    if (!seeds || seeds->size() != kInputs) state.SkipWithError("the batch failed");
    benchmark::DoNotOptimize(seeds);
  }
  std::filesystem::remove_all(dir);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kInputs));
}

BENCHMARK(BM_BareLightOneThread)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_BareLightAllCores)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_StoreDeferredBatch)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace solvenby
