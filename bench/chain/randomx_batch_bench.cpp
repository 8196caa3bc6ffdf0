// A 2,000-header RandomX batch in light mode on all cores against the bare
// single-thread light hash rate measured in the same run; the goal is a
// batch rate of at least 0.8 of 15 times the bare rate.
#include <benchmark/benchmark.h>

#include <randomx.h>

#include <array>
#include <chrono>
#include <vector>

#include "chain/pow/pow_context.h"

#include "bench_smoke.h"

namespace solvenby {
namespace {

Hash256 seed_id() {
  Hash256 s;
  s.bytes.fill(0x5e);
  return s;
}

Bytes header_bytes(std::uint64_t n) {
  Bytes b(217, 0x42);
  for (int i = 0; i < 8; ++i) b[177 + i] = static_cast<std::uint8_t>(n >> (8 * i));
  return b;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

void BM_RandomxBatchVsBareLight(benchmark::State& state) {
  const std::size_t kHeaders = bench::sized<std::size_t>(2000, 100);
  constexpr std::size_t kBareHashes = 60;
  Hash256 easiest;
  easiest.bytes.fill(0xff);
  std::vector<DeferredRandomxCheck> checks(kHeaders);
  for (std::size_t i = 0; i < kHeaders; ++i) {
    checks[i].seed = seed_id();
    checks[i].input = header_bytes(i);
    checks[i].target = U256::from_le_bytes(easiest.bytes);
  }
  // The bare rate: the library through its C interface, one light machine
  // with the flags it recommends for this machine.
  const randomx_flags flags = randomx_get_flags();
  randomx_cache* cache = randomx_alloc_cache(flags);
  if (cache == nullptr) {
    state.SkipWithError("no RandomX cache");
    return;
  }
  randomx_init_cache(cache, seed_id().bytes.data(), seed_id().bytes.size());
  randomx_vm* vm = randomx_create_vm(flags, cache, nullptr);
  if (vm == nullptr) {
    randomx_release_cache(cache);
    state.SkipWithError("no RandomX light machine");
    return;
  }
  std::vector<Bytes> bare_inputs;
  for (std::size_t i = 0; i < kBareHashes; ++i) bare_inputs.push_back(header_bytes(kHeaders + i));
  double bare = 0, batch = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    std::array<std::uint8_t, RANDOMX_HASH_SIZE> out{};
    for (const Bytes& in : bare_inputs) {
      randomx_calculate_hash(vm, in.data(), in.size(), out.data());
      benchmark::DoNotOptimize(out);
    }
    bare = kBareHashes / seconds_since(t0);

    PowContext ctx;
    if (!ctx.engine.randomx_vm(seed_id())) {  // the seed's cache is ready, as in a running node
      state.SkipWithError("no RandomX cache");
      return;
    }
    t0 = std::chrono::steady_clock::now();
    auto r = check_randomx_batch(ctx, checks);
    batch = kHeaders / seconds_since(t0);
    if (!r) state.SkipWithError("batch failed");
  }
  randomx_destroy_vm(vm);
  randomx_release_cache(cache);
  state.counters["bare_light_hps"] = bare;
  state.counters["batch_hps"] = batch;
  state.counters["ratio_to_15x_bare"] = batch / (15 * bare);
}
BENCHMARK(BM_RandomxBatchVsBareLight)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace solvenby
