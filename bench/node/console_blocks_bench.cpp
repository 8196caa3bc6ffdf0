// Console reads that go through the chain lock's shared side (getblockhash
// and gettxout, alternating, through rpc::call) on a node while full blocks
// of about 1 MB arrive one after another, beside the same calls on the same
// node with no block arriving. Reports p50, p99 and max in microseconds over
// every call, the calls paced at about one per 200 us, and, for the run with
// blocks, the mean time each block took to accept.
#include <benchmark/benchmark.h>

#include "bench_node.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "chain/full_blocks.h"
#include "node/console/console_node.h"
#include "node/console/methods.h"
#include "node/console/reply.h"
#include "node/net/node.h"

#include "bench_smoke.h"

namespace {

using namespace solvenby;
using bench_node::BenchNode;

const std::size_t kBlocks = bench::sized<std::size_t>(24, 2);

// The node with the full blocks' prefix accepted, and the full blocks, made
// once.
struct Setup {
  bench_chain::BlockRun run{kBlocks};
  BenchNode node;
  // An unspent coin of the prefix (a coinbase's first output) for gettxout.
  rpc::Json coin_txid;

  Setup() {
    for (const Block& b : run.prefix) {
      auto out = node.node->accept_block(b);
      if (!out || out->kind != AddOutcome::Connected) std::abort();
    }
    coin_txid = rpc::hash_text(run.prefix[5].transactions[0].txid());
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

// One call, alternating the two methods: its latency in microseconds.
double timed_call(ConsoleNode& console, std::size_t i, const rpc::Json& txid) {
  const bool hash = i % 2 == 0;
  const std::vector<rpc::Json> params =
      hash ? std::vector<rpc::Json>{rpc::Json(1)} : std::vector<rpc::Json>{txid, rpc::Json(0)};
  const auto start = std::chrono::steady_clock::now();
  auto r = rpc::call(console, hash ? "getblockhash" : "gettxout", params);
  const auto end = std::chrono::steady_clock::now();
  if (!r) std::abort();
  benchmark::DoNotOptimize(r);
  return std::chrono::duration<double, std::micro>(end - start).count();
}

void report(benchmark::State& state, std::vector<double>& us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  auto at = [&](double q) {
    return us[std::min(us.size() - 1, static_cast<std::size_t>(q * us.size()))];
  };
  state.counters["calls"] = static_cast<double>(us.size());
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
  state.counters["max_us"] = us.back();
}

// Range 0: no block arrives (as many calls as the run with blocks makes in
// about the same time); range 1: the full blocks are accepted on another
// thread meanwhile, the calls lasting until the last is in.
void BM_ConsoleReadsBesideBlocks(benchmark::State& state) {
  const bool blocks = state.range(0) == 1;
  Setup& s = setup();
  ConsoleNode console(*s.node.node, s.node.node->mempool(), s.node.node->pools(),
                      &s.node.node->work());
  std::vector<double> us;
  double block_ms = 0;
  for (auto _ : state) {
    std::atomic<bool> done{!blocks};
    std::jthread feeder;
    const auto started = std::chrono::steady_clock::now();
    if (blocks) {
      feeder = std::jthread([&] {
        for (const Block& b : s.run.big) {
          auto out = s.node.node->accept_block(b);
          if (!out || out->kind != AddOutcome::Connected) std::abort();
        }
        done = true;
      });
    }
    const std::size_t idle_calls = bench::sized<std::size_t>(8'000, 100);
    for (std::size_t i = 0; blocks ? !done.load() : i < idle_calls; ++i) {
      us.push_back(timed_call(console, i, s.coin_txid));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (feeder.joinable()) feeder.join();
    if (blocks) {
      block_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                           started)
                     .count() /
                 static_cast<double>(s.run.big.size());
    }
  }
  report(state, us);
  if (blocks) state.counters["block_ms"] = block_ms;
}
BENCHMARK(BM_ConsoleReadsBesideBlocks)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
