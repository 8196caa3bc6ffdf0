// The two commands the open page polls, `status` and `overview`, through
// the whole command path (message envelope, dispatcher, pool, frame with
// its in-flight entry, reply writer) while the node under the app core
// syncs blocks from a peer, beside the bare app-core calls in the same run.
// Each round times one of each of the four, in turn, while the node is still
// behind its peer (at most kRounds rounds); the counters are the median and
// 99th percentile of each in microseconds, and the number of rounds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app_core/core/app_core.h"
#include "app_core/diag/diagnostics.h"
#include "app_core/testing/core_fixture.h"
#include "bench_smoke.h"
#include "commands/bridge.h"
#include "commands/command_frame.h"
#include "commands/dispatcher.h"
#include "common/clock.h"
#include "node/bench_node.h"

namespace solvenby::commands {
namespace {

using Steady = std::chrono::steady_clock;

const std::size_t kSourceBlocks = bench::sized<std::size_t>(3'000, 30);
const std::size_t kRounds = bench::sized<std::size_t>(2'000, 10);

double us_since(Steady::time_point t) {
  return std::chrono::duration<double, std::micro>(Steady::now() - t).count();
}

struct Percentiles {
  double p50 = 0, p99 = 0;
};
Percentiles percentiles(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<std::size_t>(q * v.size()))]; };
  return {at(0.50), at(0.99)};
}

std::uint64_t height_of(Node& n) {
  return n.with_chain([](ChainState& c) { return c.tip_height(); });
}

void BM_StatusAndOverviewWhileSyncing(benchmark::State& state) {
  bench_node::BenchNode& source = bench_node::mined_source(kSourceBlocks);
  const std::uint64_t source_height = height_of(*source.node);
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh node with its app core and an open wallet, then the peer.
    bench_node::BenchNode syncing;
    app_core_testing::DataFolder folder;
    diag::Diagnostics diagnostics(folder.data(), steady_clock(), system_wall_clock(), diag::WatchdogMode::by_hand);
    std::shared_ptr<AppCore> core =
        AppCore::open_full_node(syncing.node, folder.wallet(), app_core_testing::fast_kdf(),
                                app_core_testing::loopback_services(), AppClocks{&steady_clock(), &system_wall_clock()});
    if (auto words = core->session().create_wallet("correct horse"); !words) {
      state.SkipWithError(words.error().english().c_str());
      break;
    }
    CommandServices services;
    services.diagnostics = &diagnostics;
    services.network_name = "regtest";
    services.core.register_core(core);
    auto pool = std::make_unique<CommandPool>();
    Dispatcher dispatcher(services, *pool);
    std::string problem;
    auto through_frame = [&](const std::string& message) {
      std::atomic<bool> done{false};
      bool ok = false;
      handle_message(dispatcher, message, 1, Responder([&](contract::Reply r) {
                       ok = r.ok();
                       if (!ok) problem = r.text;
                       benchmark::DoNotOptimize(r.text.data());
                       done.store(true, std::memory_order_release);
                     }));
      while (!done.load(std::memory_order_acquire)) {
      }
      return ok;
    };
    if (!syncing.node->connect(source.address)) {
      state.SkipWithError("connect");
      break;
    }
    state.ResumeTiming();

    std::vector<double> status_frame, overview_frame, status_bare, overview_bare;
    bool failed = false;
    std::size_t rounds = 0;
    for (; rounds < kRounds && !failed && height_of(*syncing.node) < source_height; ++rounds) {
      auto t = Steady::now();
      failed |= !through_frame(R"({"cmd":"status","args":"{}"})");
      status_frame.push_back(us_since(t));
      t = Steady::now();
      failed |= !through_frame(R"({"cmd":"overview","args":"{}"})");
      overview_frame.push_back(us_since(t));
      t = Steady::now();
      if (auto s = core->status().app_status(); !s) {
        problem = s.error().english();
        failed = true;
      }
      status_bare.push_back(us_since(t));
      t = Steady::now();
      if (auto o = core->status().overview(); !o) {
        problem = o.error().english();
        failed = true;
      }
      overview_bare.push_back(us_since(t));
    }
    state.PauseTiming();
    if (failed) {
      state.SkipWithError(problem.c_str());
      break;
    }
    const Percentiles sf = percentiles(status_frame), of = percentiles(overview_frame);
    const Percentiles sb = percentiles(status_bare), ob = percentiles(overview_bare);
    state.counters["status_frame_p50_us"] = sf.p50;
    state.counters["status_frame_p99_us"] = sf.p99;
    state.counters["status_bare_p50_us"] = sb.p50;
    state.counters["status_bare_p99_us"] = sb.p99;
    state.counters["overview_frame_p50_us"] = of.p50;
    state.counters["overview_frame_p99_us"] = of.p99;
    state.counters["overview_bare_p50_us"] = ob.p50;
    state.counters["overview_bare_p99_us"] = ob.p99;
    state.counters["rounds_while_syncing"] = static_cast<double>(rounds);
    pool.reset();
    core->stop();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StatusAndOverviewWhileSyncing)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace solvenby::commands
