// The header store's deferred RandomX checks against the bare library (its
// C interface called directly): one
// light machine on one thread, and one light machine per core over a shared
// cache (what the store's batch does), each hashing the same 48 inputs.
#include <benchmark/benchmark.h>

#include <randomx.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <thread>
#include <vector>

#include "light/headers/header_store.h"

#include "bench_smoke.h"

namespace solvenby {
namespace {

// Times RandomX light hashing of one set of inputs in three ways: a plain loop on one machine, a
// group of threads with a machine each, and a batch queued and then checked by the header store.
// All three use the same seed and input bytes, and caches are filled before the timed loops. The
// items reported are inputs hashed, so the rates compare directly.
const std::size_t kInputs = bench::sized<std::size_t>(48, 8);

const Hash256& bench_seed() {
  static Hash256 s = [] {
    Hash256 h;
    h.bytes.fill(0x42);
    return h;
  }();
  return s;
}

// Input i is 217 bytes that all hold the value i, so the inputs differ from one another as long as
// there are no more than 256.
std::vector<Bytes> inputs() {
  std::vector<Bytes> out;
  for (std::size_t i = 0; i < kInputs; ++i) out.push_back(Bytes(217, static_cast<std::uint8_t>(i)));
  return out;
}

// The standard library may report 0 when the core count is unknown, so the result is held between
// 1 and 16: 0 gives 1, 8 gives 8 and 64 gives 16.
unsigned cores() { return std::min(16u, std::max(1u, std::thread::hardware_concurrency())); }

// The library on its own, through its C interface: a light cache of the
// seed with the flags the library recommends for this machine.
struct BareCache {
  // The same flags go to the cache and later to the machines built on it.
  randomx_flags flags = randomx_get_flags();
  randomx_cache* cache = nullptr;
  BareCache() {
    cache = randomx_alloc_cache(flags);
    if (cache != nullptr) randomx_init_cache(cache, bench_seed().bytes.data(), bench_seed().bytes.size());
  }
  ~BareCache() {
    if (cache != nullptr) randomx_release_cache(cache);
  }
  // Two copies would release the same cache twice.
  BareCache(const BareCache&) = delete;
  BareCache& operator=(const BareCache&) = delete;
};

void BM_BareLightOneThread(benchmark::State& state) {
  BareCache c;
  // The dataset is null because a light machine works from the cache alone. The cache must outlive
  // the machine, which is why the machine is destroyed by hand before c goes out of scope.
  randomx_vm* vm = c.cache != nullptr ? randomx_create_vm(c.flags, c.cache, nullptr) : nullptr;
  if (vm == nullptr) return state.SkipWithError("the library made no light machine");
  const auto in = inputs();
  std::array<std::uint8_t, RANDOMX_HASH_SIZE> out{};
  for (auto _ : state) {
    for (const auto& b : in) {
      randomx_calculate_hash(vm, b.data(), b.size(), out.data());
      benchmark::DoNotOptimize(out);
    }
  }
  randomx_destroy_vm(vm);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kInputs));
}

void BM_BareLightAllCores(benchmark::State& state) {
  BareCache c;
  if (c.cache == nullptr) return state.SkipWithError("the library made no cache");
  const unsigned n = cores();
  std::vector<randomx_vm*> vms;
  for (unsigned i = 0; i < n; ++i) {
    randomx_vm* vm = randomx_create_vm(c.flags, c.cache, nullptr);
    if (vm == nullptr) {
      // These are raw pointers with no owner, so the machines already made are destroyed here
      // before leaving.
      for (randomx_vm* v : vms) randomx_destroy_vm(v);
      return state.SkipWithError("the library made no light machine");
    }
    vms.push_back(vm);
  }
  const auto in = inputs();
  for (auto _ : state) {
    // The threads join when this vector is destroyed at the end of the iteration, so the time
    // includes starting them and waiting for the slowest.
    std::vector<std::jthread> threads;
    for (unsigned t = 0; t < n; ++t) {
      threads.emplace_back([&, t] {
        std::array<std::uint8_t, RANDOMX_HASH_SIZE> out{};
        // Thread t takes every n-th input from t on: with 48 inputs and 16 threads, thread 3
        // hashes 3, 19 and 35. No input is hashed twice, and each machine is used by one thread
        // only. With fewer inputs than threads, the last threads do nothing.
        for (std::size_t i = t; i < in.size(); i += n) {
          randomx_calculate_hash(vms[t], in[i].data(), in[i].size(), out.data());
          benchmark::DoNotOptimize(out);
        }
      });
    }
  }
  for (randomx_vm* v : vms) randomx_destroy_vm(v);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kInputs));
  state.counters["threads"] = n;
}

void BM_StoreDeferredBatch(benchmark::State& state) {
  // mkdtemp replaces the trailing X characters in place, so the path is kept in a string that can
  // be written to.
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
      // The first byte gives each queued entry its own id.
      id.bytes[0] = static_cast<std::uint8_t>(i);
      proofs.set_current(BlockHeader{}, id);
      (void)proofs.randomx_check(bench_seed(), in[i], U256::max());
    }
    auto seeds = store->check_proof_of_work(proofs);
    // One result per input is required, so a batch that did less work is reported as an error, not
    // as a fast run.
    if (!seeds || seeds->size() != kInputs) state.SkipWithError("the batch failed");
    benchmark::DoNotOptimize(seeds);
  }
  std::filesystem::remove_all(dir);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kInputs));
}

BENCHMARK(BM_BareLightOneThread)->Unit(benchmark::kMillisecond)->Iterations(2);
// The hashing happens on other threads, so the main thread's processor time would miss it; wall
// time is measured instead.
BENCHMARK(BM_BareLightAllCores)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_StoreDeferredBatch)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace solvenby
