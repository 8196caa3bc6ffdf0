#include "shell/start/main_loop_watchdog.h"

#include <fmt/format.h>

#include <utility>

#include "shell/start/panic.h"

namespace solvenby::shell {

namespace {

std::int64_t ticks(Clock::TimePoint t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace

MainLoopWatchdog::MainLoopWatchdog(Post post, const Clock& clock,
                                   std::function<void(std::string_view)> write_stacks,
                                   std::function<void(std::string_view)> record)
    : post_(std::move(post)),
      clock_(clock),
      write_stacks_(std::move(write_stacks)),
      record_(std::move(record)),
      last_beat_(std::make_shared<std::atomic<std::int64_t>>(ticks(clock.now()))),
      thread_([this] { run(); }) {}

MainLoopWatchdog::~MainLoopWatchdog() {
  stop_.stop();
  if (thread_.joinable()) thread_.join();
}

void MainLoopWatchdog::run() {
  set_thread_name("main loop watchdog");
  bool stalled = false;
  std::int64_t stalled_since = 0;
  int dumps = 0;
  // Each beat is timed from the start of the one before, so a beat that
  // went out finds the wait for the next already running.
  Clock::TimePoint at;
  do {
    at = clock_.now();
    guarded([&] {
      const std::int64_t now = ticks(at);
      const std::int64_t last = last_beat_->load();
      const auto quiet = std::chrono::nanoseconds(now - last);
      if (!stalled && quiet >= kMainLoopStall) {
        stalled = true;
        stalled_since = last;
        stalls_.fetch_add(1);
        if (dumps < kMaxStallDumps) {
          ++dumps;
          write_stacks_(fmt::format("main: not answering for {} s; the threads' stacks follow",
                                    std::chrono::duration_cast<std::chrono::seconds>(quiet).count()));
        }
      } else if (stalled && quiet < kBeat + kBeat) {
        stalled = false;
        const auto lasted = std::chrono::nanoseconds(last - stalled_since);
        record_(fmt::format("main: answering again after {} s",
                            std::chrono::duration_cast<std::chrono::seconds>(lasted).count()));
      }
      // The beat carries the time it was sent; the main loop stores it
      // when it runs it, so a beat that waited in the queue counts from
      // when it was sent.
      post_([beat = last_beat_, sent = now] {
        std::int64_t seen = beat->load();
        while (seen < sent && !beat->compare_exchange_weak(seen, sent)) {
        }
      });
    });
  } while (stop_.wait_until(at + kBeat, clock_) == StopSignal::Wake::deadline);
}

}  // namespace solvenby::shell
