// A 2,000-header RandomX batch in light mode on all cores against the bare
// single-thread light hash rate measured in the same run; the goal is a
// batch rate of at least 0.8 of 15 times the bare rate.
#include <benchmark/benchmark.h>

#include <chrono>

#include "chain/accept/pow_context.h"
#include "pow_algos/randomx_engine.h"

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
  constexpr std::size_t kHeaders = 2000;
  constexpr std::size_t kBareHashes = 60;
  Hash256 easiest;
  easiest.bytes.fill(0xff);
  std::vector<DeferredRandomxCheck> checks(kHeaders);
  for (std::size_t i = 0; i < kHeaders; ++i) {
    checks[i].seed = seed_id();
    checks[i].input = header_bytes(i);
    checks[i].target = U256::from_le_bytes(easiest.bytes);
  }
  auto light = pow_algos::RandomxLight::create(seed_id().bytes);
  if (!light) {
    state.SkipWithError("no RandomX cache");
    return;
  }
  double bare = 0, batch = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < kBareHashes; ++i) {
      benchmark::DoNotOptimize(light->hash_light(header_bytes(kHeaders + i)));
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
  state.counters["bare_light_hps"] = bare;
  state.counters["batch_hps"] = batch;
  state.counters["ratio_to_15x_bare"] = batch / (15 * bare);
}
BENCHMARK(BM_RandomxBatchVsBareLight)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace solvenby
