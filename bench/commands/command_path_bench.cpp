// A trivial command through the whole command path (the message envelope,
// the dispatcher, the frame with its in-flight entry and the pool) beside a
// bare call of its body, in the same run; and the same command's latency
// percentiles while 100 blocking commands wait on the pool. The trivial
// command's work returns a number; its reply is that number's JSON.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app_core/diag/diagnostics.h"
#include "bench_smoke.h"
#include "commands/bridge.h"
#include "commands/command_frame.h"
#include "commands/command_names.h"
#include "commands/dispatcher.h"
#include "common/clock.h"
#include "common/mutex.h"

namespace solvenby::commands {
namespace {

using Clock = std::chrono::steady_clock;

Result<std::uint64_t, std::string> trivial_work() {
  benchmark::ClobberMemory();
  return std::uint64_t{42};
}

contract::Reply trivial_body(CommandFrame& f) {
  return reply_of(f.timed([] { return trivial_work(); }));
}

// The blocking commands of the loaded run wait here until the end.
struct Hold {
  Mutex mutex;
  CondVar changed;
  bool open GUARDED_BY(mutex) = false;
  int inside GUARDED_BY(mutex) = 0;
};
Hold* hold = nullptr;

contract::Reply holding_body(CommandFrame& f) {
  return reply_of(f.blocking([] {
    MutexLock lock(hold->mutex);
    ++hold->inside;
    while (!hold->open) hold->changed.wait(lock);
    return Result<bool, std::string>(true);
  }));
}

struct Path {
  Path() {
    char tmpl[] = "/tmp/solvenby-bench-XXXXXX";
    folder = mkdtemp(tmpl);
    diag.emplace(folder, steady_clock(), system_wall_clock(), diag::WatchdogMode::by_hand);
    services.diagnostics = &*diag;
    bodies = command_bodies();
    bodies[*match_command("status")] = &trivial_body;
    bodies[*match_command("confirm_send")] = &holding_body;
    dispatcher.emplace(services, *pool, bodies);
  }
  ~Path() {
    pool.reset();
    dispatcher.reset();
    diag.reset();
    std::filesystem::remove_all(folder);
  }

  // One call through the whole path; waits for its reply by spinning on a
  // flag (the caller is the benchmark's thread, like the shell's main one).
  void call_and_wait(const std::string& message) {
    std::atomic<bool> done{false};
    handle_message(*dispatcher, message, 1, Responder([&](contract::Reply r) {
                     benchmark::DoNotOptimize(r.text.data());
                     done.store(true, std::memory_order_release);
                   }));
    while (!done.load(std::memory_order_acquire)) {
    }
  }

  // A call whose reply nobody waits for (the blocking load).
  void call_and_wait_async(const std::string& message) {
    handle_message(*dispatcher, message, 1, Responder([](contract::Reply) {}));
  }

  std::filesystem::path folder;
  std::optional<diag::Diagnostics> diag;
  CommandServices services;
  Dispatcher::Bodies bodies;
  std::optional<Dispatcher> dispatcher;
  std::optional<CommandPool> pool{std::in_place};
};

const std::string kMessage = R"({"cmd":"status","args":"{}"})";

void BM_BareBody(benchmark::State& state) {
  for (auto _ : state) {
    auto r = trivial_work();
    benchmark::DoNotOptimize(reply_of(r));
  }
}
BENCHMARK(BM_BareBody);

void BM_WholePath(benchmark::State& state) {
  Path path;
  for (auto _ : state) path.call_and_wait(kMessage);
}
BENCHMARK(BM_WholePath)->UseRealTime();

// Latency of the trivial command while `range(0)` blocking commands hold
// pool threads: median and 99th percentile in microseconds.
void BM_WholePathWhileBlocked(benchmark::State& state) {
  Hold h;
  hold = &h;
  Path path;
  const auto blocked = static_cast<int>(state.range(0));
  for (int i = 0; i < blocked; ++i)
    path.call_and_wait_async(R"({"cmd":"confirm_send","args":"{}"})");
  for (;;) {
    MutexLock lock(h.mutex);
    if (h.inside == blocked) break;
    h.changed.wait_for(lock, std::chrono::milliseconds(1));
  }
  std::vector<double> micros;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    path.call_and_wait(kMessage);
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  std::sort(micros.begin(), micros.end());
  if (!micros.empty()) {
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  }
  {
    MutexLock lock(h.mutex);
    h.open = true;
    h.changed.notify_all();
  }
}
BENCHMARK(BM_WholePathWhileBlocked)
    ->Arg(0)
    ->Arg(bench::sized(100, 4))
    ->UseRealTime()
    ->Iterations(bench::sized(20000, 50));

}  // namespace
}  // namespace solvenby::commands
