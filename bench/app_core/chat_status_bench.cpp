// AppCore's chat status (Chat::status) while a relay round of the same
// chat waits on a stalled relay, beside a bare read of a record like the
// one the chat publishes (its lock taken, the record copied), in the same
// run. The chat has two relays kept in memory, a finished round behind it
// (so the record carries its relays, times and backup), and the next round
// held inside its first relay link for the whole measurement, the chat
// lock with it. Each iteration times a batch of single calls of each; the
// counters are the 99th percentiles per call and their ratio (the goal: at
// most 2).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app_core/chat/chat.h"
#include "app_core/chat/chat_state.h"
#include "app_core/core/app_core.h"
#include "app_core/testing/chat_access.h"
#include "app_core/testing/light_core.h"
#include "bench_smoke.h"
#include "chat_sync/testing/memory_relay.h"
#include "common/mutex.h"

namespace solvenby {
namespace {

constexpr const char* kPassword = "correct horse battery";
const std::string kA = "a.example:1";
const std::string kB = "b.example:2";

Hash256 fill(std::uint8_t b) {
  Hash256 h;
  h.bytes.fill(b);
  return h;
}

double p99(std::vector<double>& v) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, v.size() * 99 / 100)];
}

void BM_ChatStatusDuringAStalledRound(benchmark::State& state) {
  app_core_testing::LightCore c;
  chat_sync::testing::MemoryRelays relays;
  relays.add(kA, fill(0xa1));
  relays.add(kB, fill(0xb2));
  if (!c.core->session().create_wallet(kPassword)) {
    state.SkipWithError("no wallet");
    return;
  }
  app::Chat& chat = c.core->chat();
  chat.set_relay_opener(relays.opener());
  (void)app_core_testing::ChatAccess::with_open(chat, [&](app::chat::ChatState& s) {
    return app::chat::apply_relays(s, {kA, kB}, c.clock.unix_seconds());
  });
  (void)chat.tick();
  const app::ChatStatus published = chat.status();
  if (!published.ready || !published.backed_up) {
    state.SkipWithError("the first round did not finish");
    return;
  }

  // The next round hangs in its first relay link until the end.
  std::promise<void> entered, release;
  std::shared_future<void> go = release.get_future().share();
  bool once = false;
  chat.set_relay_opener([&, inner = relays.opener()](std::string_view name, bool strict) {
    if (!once) {
      once = true;
      entered.set_value();
      go.wait();
    }
    return inner(name, strict);
  });
  c.clock.advance(std::chrono::seconds(30));
  std::thread round([&] { (void)chat.tick(); });
  entered.get_future().wait();

  Mutex bare_mu;
  app::ChatStatus bare_record = published;
  const std::size_t batch = bench::sized<std::size_t>(20'000, 200);
  std::vector<double> status_ns, bare_ns;
  status_ns.reserve(batch);
  bare_ns.reserve(batch);
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    status_ns.clear();
    bare_ns.clear();
    for (std::size_t i = 0; i < batch; ++i) {
      const auto t0 = Clock::now();
      app::ChatStatus s = chat.status();
      const auto t1 = Clock::now();
      benchmark::DoNotOptimize(s);
      app::ChatStatus b;
      {
        MutexLock lock(bare_mu);
        b = bare_record;
      }
      const auto t2 = Clock::now();
      benchmark::DoNotOptimize(b);
      status_ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
      bare_ns.push_back(std::chrono::duration<double, std::nano>(t2 - t1).count());
    }
  }
  const double status_p99 = p99(status_ns);
  const double bare_p99 = p99(bare_ns);
  state.counters["status_p99_ns"] = status_p99;
  state.counters["bare_p99_ns"] = bare_p99;
  state.counters["ratio"] = bare_p99 > 0 ? status_p99 / bare_p99 : 0;
  release.set_value();
  round.join();
}
BENCHMARK(BM_ChatStatusDuringAStalledRound)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace solvenby
