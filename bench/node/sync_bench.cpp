// Initial sync between two nodes over loopback (blocks per second for a
// 10,000-block regtest chain: headers, presync with proofs, block download
// and acceptance) beside the single-node connect rate of the same chain
// (the chain state's add_block alone, no network). The chain is mined once
// from the source node's own templates.
#include <benchmark/benchmark.h>

#include "bench_node.h"

#include <poll.h>

#include <chrono>
#include <cstdio>

#include "consensus/pow/pow_check.h"
#include "chain/testing/temp_dir.h"
#include "node/net/node.h"
#include "node/session/session.h"

#include "bench_smoke.h"

namespace {

using namespace solvenby;

const std::size_t kBlocks = bench::sized<std::size_t>(10'000, 300);

using bench_node::BenchNode;
using bench_node::regtest;

// The node with kBlocks regtest blocks, made once.
BenchNode& source() { return bench_node::mined_source(kBlocks); }

const std::vector<Block>& chain() {
  static const std::vector<Block> blocks = [] {
    std::vector<Block> out;
    source().node->with_chain([&](ChainState& c) {
      for (std::size_t h = 1; h < c.active_ids().size(); ++h)
        out.push_back(**c.read_block(c.active_id_at(h)));
    });
    return out;
  }();
  return blocks;
}

void BM_SingleNodeConnect(benchmark::State& state) {
  const auto& blocks = chain();
  for (auto _ : state) {
    state.PauseTiming();
    chain_testing::TempDir dir;
    auto cs = ChainState::create(dir.path() / "chain", regtest());
    if (!cs) std::abort();
    state.ResumeTiming();
    for (const Block& b : blocks) {
      if (auto r = cs->add_block(b, 4'000'000'000); !r) {
        std::fprintf(stderr, "add_block at %zu: %s\n", static_cast<std::size_t>(&b - blocks.data()) + 1, r.error().message().c_str());
        std::abort();
      }
    }
  }
  state.counters["blocks_per_s"] = benchmark::Counter(
      static_cast<double>(kBlocks * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SingleNodeConnect)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_InitialSyncLoopback(benchmark::State& state) {
  BenchNode& from = source();
  const Hash256 want = from.tip();
  for (auto _ : state) {
    state.PauseTiming();
    auto fresh = std::make_unique<BenchNode>();
    state.ResumeTiming();
    if (!fresh->node->connect(from.address)) std::abort();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (fresh->tip() != want) {
      if (std::chrono::steady_clock::now() > limit) std::abort();
      ::poll(nullptr, 0, 5);
    }
    state.PauseTiming();
    fresh.reset();
    state.ResumeTiming();
  }
  state.counters["blocks_per_s"] = benchmark::Counter(
      static_cast<double>(kBlocks * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InitialSyncLoopback)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
