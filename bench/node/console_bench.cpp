// Console call latency (getblockcount, getbestblockhash through rpc::call,
// and getblockchaininfo) on a node while it syncs a 3,000-block regtest chain from another node
// over loopback, beside the same calls on an idle node of the same chain.
// Reports p50 and p99 in microseconds over every call of the run.
#include <benchmark/benchmark.h>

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

namespace {

using namespace solvenby;

constexpr std::size_t kBlocks = 3'000;

const NetworkParams& regtest() { return NetworkParams::of(Network::regtest); }

struct BenchNode {
  chain_testing::TempDir dir;
  std::shared_ptr<Node> node;
  SocketAddress address;

  BenchNode() {
    auto cs = ChainState::create(dir.path() / "chain", regtest());
    if (!cs) std::abort();
    std::array<std::uint8_t, 32> secret{};
    if (!os_random(secret)) std::abort();
    NodeOptions options;
    options.session = run_peer_session;
    auto n = Node::create(std::move(*cs), StaticKeypair::from_secret(secret), std::move(options));
    if (!n) std::abort();
    node = std::move(*n);
    auto at = node->listen_ipv4(SocketAddress::v4(IpAddress::v4(127, 0, 0, 1), 0));
    if (!at) std::abort();
    address = *at;
  }
  ~BenchNode() { node->stop(); }
  Hash256 tip() { return node->with_chain([](ChainState& c) { return c.tip(); }); }
};

BenchNode& source() {
  static std::unique_ptr<BenchNode> n = [] {
    auto made = std::make_unique<BenchNode>();
    Hash256 payout;
    payout.bytes.fill(0x11);
    for (std::size_t i = 0; i < kBlocks; ++i) {
      auto block = made->node->work().block_template(payout, 0);
      if (!block || !pow::grind_nonce(block->header, regtest(), 100'000'000) ||
          !made->node->work().submit_block(*block))
        std::abort();
    }
    return made;
  }();
  return *n;
}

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

// One getblockchaininfo call, which holds the chain lock: its latency in
// microseconds; `best` gets the tip's id from an untimed getbestblockhash.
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

// The calls on the idle source node: no sync running.
void BM_ConsoleIdle(benchmark::State& state) {
  BenchNode& n = source();
  ConsoleNode console(*n.node, n.node->mempool(), n.node->pools(), &n.node->work());
  std::vector<double> us;
  std::size_t i = 0;
  rpc::Json best;
  for (auto _ : state) us.push_back(timed_call(console, i++, best));
  report(state, us);
}
BENCHMARK(BM_ConsoleIdle)->Iterations(20'000)->UseRealTime();

// The calls on a fresh node while it syncs the whole chain from the source,
// paced at about one per 200 us, until its getbestblockhash is the
// source's (the loop takes no chain lock outside the timed calls). Range 0:
// the tip methods, answered from the published tip; range 1:
// getblockchaininfo, which waits for the chain lock the sync holds.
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
