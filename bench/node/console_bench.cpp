// Console call latency (getblockcount, getbestblockhash through rpc::call,
// and getblockchaininfo) on a node while it syncs a 3,000-block regtest chain from another node
// over loopback, beside the same calls on an idle node of the same chain.
// Reports p50 and p99 in microseconds over every call of the run.
#include <benchmark/benchmark.h>

#include "bench_node.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "chain/testing/temp_dir.h"
#include "consensus/pow/pow_check.h"
#include "node/console/console_node.h"
#include "node/console/methods.h"
#include "node/net/node.h"
#include "node/session/session.h"

#include "bench_smoke.h"

namespace {

using namespace solvenby;

const std::size_t kBlocks = bench::sized<std::size_t>(3'000, 200);

using bench_node::BenchNode;
using bench_node::regtest;

// The node with kBlocks regtest blocks, made once.
BenchNode& source() { return bench_node::mined_source(kBlocks); }

// One console call, alternating the two methods: its latency in
// microseconds; `best` gets getbestblockhash's reply.
double timed_call(ConsoleNode& console, std::size_t i, rpc::Json& best) {
  const bool count = i % 2 == 0;
  const auto start = std::chrono::steady_clock::now();
  auto r = rpc::call(console, count ? "getblockcount" : "getbestblockhash", {});
  const auto end = std::chrono::steady_clock::now();
  if (!r) std::abort();
  if (!count) best = std::move(*r);
  benchmark::DoNotOptimize(r);
  return std::chrono::duration<double, std::micro>(end - start).count();
}

// One getblockchaininfo call, answered from the published tip record: its
// latency in microseconds; `best` gets the tip's id from an untimed
// getbestblockhash.
double timed_info(ConsoleNode& console, rpc::Json& best) {
  const auto start = std::chrono::steady_clock::now();
  auto r = rpc::call(console, "getblockchaininfo", {});
  const auto end = std::chrono::steady_clock::now();
  if (!r) std::abort();
  benchmark::DoNotOptimize(r);
  auto id = rpc::call(console, "getbestblockhash", {});
  if (!id) std::abort();
  best = std::move(*id);
  return std::chrono::duration<double, std::micro>(end - start).count();
}

void report(benchmark::State& state, std::vector<double>& us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  auto at = [&](double q) { return us[std::min(us.size() - 1, static_cast<std::size_t>(q * us.size()))]; };
  state.counters["calls"] = static_cast<double>(us.size());
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
  state.counters["max_us"] = us.back();
}

// The calls on the idle source node: no sync running. Range 0: the tip
// methods; range 1: getblockchaininfo.
void BM_ConsoleIdle(benchmark::State& state) {
  const bool info = state.range(0) == 1;
  BenchNode& n = source();
  ConsoleNode console(*n.node, n.node->mempool(), n.node->pools(), &n.node->work());
  std::vector<double> us;
  std::size_t i = 0;
  rpc::Json best;
  for (auto _ : state) us.push_back(info ? timed_info(console, best) : timed_call(console, i++, best));
  report(state, us);
}
BENCHMARK(BM_ConsoleIdle)->Arg(0)->Arg(1)->Iterations(bench::sized(20'000, 200))->UseRealTime();

// The calls on a fresh node while it syncs the whole chain from the source,
// paced at about one per 200 us, until its getbestblockhash is the
// source's (the loop takes no chain lock outside the timed calls). Range 0:
// the tip methods; range 1: getblockchaininfo. Both answer from the
// published tip record, not behind the chain lock the sync holds.
void BM_ConsoleDuringSync(benchmark::State& state) {
  const bool info = state.range(0) == 1;
  BenchNode& from = source();
  rpc::Json want;
  {
    ConsoleNode console(*from.node, from.node->mempool(), from.node->pools(), &from.node->work());
    (void)timed_call(console, 1, want);
  }
  std::vector<double> us;
  for (auto _ : state) {
    auto fresh = std::make_unique<BenchNode>();
    ConsoleNode console(*fresh->node, fresh->node->mempool(), fresh->node->pools(),
                        &fresh->node->work());
    if (!fresh->node->connect(from.address)) std::abort();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    rpc::Json best;
    for (std::size_t i = 0; best != want; ++i) {
      if (std::chrono::steady_clock::now() > limit) std::abort();
      us.push_back(info ? timed_info(console, best) : timed_call(console, i, best));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    state.PauseTiming();
    fresh.reset();
    state.ResumeTiming();
  }
  report(state, us);
}
BENCHMARK(BM_ConsoleDuringSync)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
