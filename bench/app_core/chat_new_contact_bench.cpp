// A new contact, from the accept of an invite to both sides showing each
// other confirmed, as the chat loops run it. Two light-mode AppCores (Alice
// and Bob) share two relays kept in memory, each on its own manual clock
// ticked once a chat-loop second. Each iteration Alice makes an invite,
// Bob accepts it `wait` seconds later (the argument: at once, after a
// minute, after five), and both tick until the contact shows in Alice's
// list and then until both show it confirmed. Reported, beside the wall
// time the ticks of that path take (path_ms) and the mean time of a tick
// whose round brought something (news_tick_ms, the cost of one step): the chat
// clock's seconds from the accept to the contact in Alice's list
// (shown_s) and to both confirmed (confirmed_s), means and largest. The
// goal: shown within a few seconds of the accept.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "app_core/chat/chat.h"
#include "app_core/chat/relay_links.h"
#include "app_core/core/app_core.h"
#include "app_core/testing/chat_pair.h"
#include "bench_smoke.h"
#include "chat_sync/testing/memory_relay.h"

namespace solvenby {
namespace {

using chat_sync::testing::MemoryRelays;
using Person = app_core_testing::ChatPerson;
using SteadyClock = std::chrono::steady_clock;

constexpr std::uint64_t kGiveUpAfter = 180;  // chat seconds after the accept

double ms_between(SteadyClock::time_point a, SteadyClock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

void BM_ChatNewContactFromAcceptToConfirmed(benchmark::State& state) {
  const auto wait = static_cast<std::uint64_t>(state.range(0));
  double shown_sum = 0, shown_max = 0, confirmed_sum = 0, confirmed_max = 0, path_sum = 0;
  double round_sum = 0;
  std::uint64_t rounds = 0, n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto relays = std::make_unique<MemoryRelays>();
    auto alice = std::make_unique<Person>();
    auto bob = std::make_unique<Person>();
    Hash256 a, b;
    a.bytes.fill(0xa1);
    b.bytes.fill(0xb2);
    relays->add(app_core_testing::kPairRelays[0], a);
    relays->add(app_core_testing::kPairRelays[1], b);
    if (!alice->open(*relays, "Alice") || !bob->open(*relays, "Bob")) {
      state.SkipWithError("a chat did not open");
      break;
    }
    alice->round();
    bob->round();
    bob->clock.set_unix_seconds(alice->clock.unix_seconds());
    // One chat-loop second on both sides, timing the ticks that brought
    // something.
    const auto second = [&] {
      for (Person* p : {alice.get(), bob.get()}) {
        p->clock.advance(std::chrono::seconds(1));
        const std::uint64_t news = p->core->chat().news();
        const auto start = SteadyClock::now();
        (void)p->core->chat().tick();
        const double ms = ms_between(start, SteadyClock::now());
        if (p->core->chat().news() != news) {
          round_sum += ms;
          ++rounds;
        }
      }
    };
    auto invite = alice->core->chat().new_invite(app::chat::connect_relays_now);
    if (!invite) {
      state.SkipWithError(invite.error().english().c_str());
      break;
    }
    for (std::uint64_t i = 0; i < wait; ++i) second();
    state.ResumeTiming();

    const auto start = SteadyClock::now();
    if (!bob->core->chat().accept_invite(invite->link, app::chat::connect_relays_now)) {
      state.SkipWithError("the invite was not accepted");
      break;
    }
    std::uint64_t shown = 0, confirmed = 0;
    for (std::uint64_t t = 1; t <= kGiveUpAfter && confirmed == 0; ++t) {
      second();
      const auto on_a = alice->contacts(), on_b = bob->contacts();
      if (shown == 0 && on_a.size() == 1) shown = t;
      if (on_a.size() == 1 && on_b.size() == 1 && on_a[0].confirmed && on_b[0].confirmed) confirmed = t;
    }
    const auto end = SteadyClock::now();
    state.PauseTiming();
    if (confirmed == 0) {
      state.SkipWithError("the two never connected");
      break;
    }
    path_sum += ms_between(start, end);
    shown_sum += static_cast<double>(shown);
    shown_max = std::max(shown_max, static_cast<double>(shown));
    confirmed_sum += static_cast<double>(confirmed);
    confirmed_max = std::max(confirmed_max, static_cast<double>(confirmed));
    ++n;
    bob.reset();
    alice.reset();
    relays.reset();
    state.ResumeTiming();
  }
  const double count = static_cast<double>(std::max<std::uint64_t>(n, 1));
  state.counters["shown_s"] = shown_sum / count;
  state.counters["shown_max_s"] = shown_max;
  state.counters["confirmed_s"] = confirmed_sum / count;
  state.counters["confirmed_max_s"] = confirmed_max;
  state.counters["path_ms"] = path_sum / count;
  state.counters["news_tick_ms"] = round_sum / static_cast<double>(std::max<std::uint64_t>(rounds, 1));
}
BENCHMARK(BM_ChatNewContactFromAcceptToConfirmed)
    ->Arg(0)
    ->Arg(60)
    ->Arg(300)
    ->Iterations(bench::sized<benchmark::IterationCount>(5, 1))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace solvenby
