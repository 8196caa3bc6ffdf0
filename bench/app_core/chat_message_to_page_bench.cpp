// A text from the other side, from the relay round that brings it to the
// page showing it, beside the round's own time. Two light-mode AppCores
// (Alice and Bob) share two relays kept in memory and are connected
// through an invite. Each iteration Alice sends a text and her round posts
// it; then Bob's round runs as his chat loop runs it: the round, and when it
// raised the chat's news the page is told at once (the loop's views hook).
// The page, woken by that word, asks for the conversation as the Chat tab
// does until the text is in it. Reported: the round's mean time, the mean
// and largest time from the round's end to the page showing the text (the
// goal: under one second). A round that brought the text without telling
// the page is an error.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app_core/chat/chat.h"
#include "app_core/core/app_core.h"
#include "app_core/testing/chat_pair.h"
#include "bench_smoke.h"
#include "chat_sync/testing/memory_relay.h"

namespace solvenby {
namespace {

using chat_sync::testing::MemoryRelays;
using SteadyClock = std::chrono::steady_clock;

constexpr auto kShowLimit = std::chrono::seconds(10);
using Person = app_core_testing::ChatPerson;

bool has_text(Person& p, std::int64_t contact, const std::string& text) {
  auto m = p.core->chat().messages(contact, 50);
  return m && std::any_of(m->begin(), m->end(), [&](const auto& v) { return v.text == text; });
}

// The page's side: told of news by the loop, it reads the conversation.
class Page {
 public:
  void told() {
    {
      std::lock_guard lock(mu_);
      ++told_;
    }
    cv_.notify_all();
  }
  // Waits for a word after `seen` words, then asks until `text` shows; the
  // moment it showed, or none by the limit.
  std::optional<SteadyClock::time_point> shows(Person& bob, std::int64_t contact, const std::string& text,
                                               std::uint64_t seen) {
    const auto limit = SteadyClock::now() + kShowLimit;
    std::unique_lock lock(mu_);
    for (;;) {
      if (!cv_.wait_until(lock, limit, [&] { return told_ > seen; })) return std::nullopt;
      seen = told_;
      lock.unlock();
      const bool shown = has_text(bob, contact, text);
      const auto at = SteadyClock::now();
      lock.lock();
      if (shown) return at;
    }
  }
  std::uint64_t words() {
    std::lock_guard lock(mu_);
    return told_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::uint64_t told_ = 0;
};

double ms_between(SteadyClock::time_point a, SteadyClock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

void BM_ChatMessageToPageBesideItsRound(benchmark::State& state) {
  MemoryRelays relays;
  Person alice, bob;
  std::int64_t bob_at_alice = 0, alice_at_bob = 0;
  if (std::string e = app_core_testing::connect_pair(relays, alice, bob, bob_at_alice, alice_at_bob); !e.empty()) {
    state.SkipWithError(e.c_str());
    return;
  }
  Page page;
  double round_sum = 0, shown_sum = 0, shown_max = 0;
  std::uint64_t n = 0;
  for (auto _ : state) {
    const std::string text = "text " + std::to_string(n);
    if (auto sent = alice.core->chat().send_text(bob_at_alice, text); !sent) {
      state.SkipWithError(sent.error().english().c_str());
      break;
    }
    alice.round();
    // Bob's round, as his chat loop runs it, while the page waits.
    const std::uint64_t seen = page.words();
    SteadyClock::time_point start, end;
    std::thread loop([&] {
      bob.clock.advance(std::chrono::seconds(31));
      const std::uint64_t news = bob.core->chat().news();
      start = SteadyClock::now();
      (void)bob.core->chat().tick();
      end = SteadyClock::now();
      if (bob.core->chat().news() != news) page.told();
    });
    const auto shown = page.shows(bob, alice_at_bob, text, seen);
    loop.join();
    if (!shown) {
      state.SkipWithError("the round that brought the text did not tell the page");
      break;
    }
    round_sum += ms_between(start, end);
    const double ms = ms_between(end, *shown);
    shown_sum += ms;
    shown_max = std::max(shown_max, ms);
    ++n;
  }
  const double count = static_cast<double>(std::max<std::uint64_t>(n, 1));
  state.counters["round_ms"] = round_sum / count;
  state.counters["round_end_to_page_ms"] = shown_sum / count;
  state.counters["round_end_to_page_max_ms"] = shown_max;
}
BENCHMARK(BM_ChatMessageToPageBesideItsRound)
    ->Iterations(bench::sized<benchmark::IterationCount>(50, 2))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace solvenby
