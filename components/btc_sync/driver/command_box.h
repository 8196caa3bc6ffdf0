// CommandBox: the command queue between a sync driver's caller and the
// driver's own thread, the same for the Bitcoin and the Litecoin drivers.
// Commands wait in a queue of `Capacity`; one may carry a one-shot reply (a
// shared `Reply` with a `done` flag) that the loop fills under `mutex` and
// the caller waits for with a deadline on its clock. Once the loop has
// ended (`loop_ended`) nothing more is queued and no waiter waits on. A
// driver keeps its other shared state beside these, guarded by `mutex`.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include "common/clock.h"
#include "common/mutex.h"
#include "common/thread_annotations.h"

namespace solvenby::btc_sync {

// How often a driver's wait looks at its clock again: that clock may be a
// test's, which the condition variable knows nothing of.
inline constexpr auto kRecheck = std::chrono::milliseconds(20);

template <class Command, class Reply, std::size_t Capacity>
struct CommandBox {
  Mutex mutex;
  CondVar changed;
  std::deque<Command> commands GUARDED_BY(mutex);  // at most Capacity
  bool loop_ended GUARDED_BY(mutex) = false;
  std::atomic<bool> stop{false};

  // Queues a command; false when the loop is gone or the queue is full.
  bool post(Command c) EXCLUDES(mutex) {
    MutexLock lock(mutex);
    if (loop_ended || commands.size() >= Capacity) return false;
    commands.push_back(std::move(c));
    changed.notify_all();
    return true;
  }
  // post(), waiting for room until `deadline`; false when the loop ended or
  // no room came in time.
  bool post_by(Command c, Clock::TimePoint deadline, const Clock& clock) EXCLUDES(mutex) {
    MutexLock lock(mutex);
    for (;;) {
      if (loop_ended) return false;
      if (commands.size() < Capacity) {
        commands.push_back(std::move(c));
        changed.notify_all();
        return true;
      }
      if (clock.now() >= deadline) return false;
      changed.wait_for(lock, kRecheck);
    }
  }
  // The reply by `deadline`; nothing on time-out or when the loop ended
  // without answering. A reply with an `abandoned` flag is marked so then,
  // and the loop's late answer is dropped.
  std::optional<Reply> await(const std::shared_ptr<Reply>& r, Clock::TimePoint deadline,
                             const Clock& clock) EXCLUDES(mutex) {
    MutexLock lock(mutex);
    while (!r->done) {
      if (loop_ended || clock.now() >= deadline) {
        if constexpr (requires { r->abandoned; }) r->abandoned = true;
        return std::nullopt;
      }
      changed.wait_for(lock, kRecheck);
    }
    return *r;
  }
  bool ended() EXCLUDES(mutex) {
    MutexLock lock(mutex);
    return loop_ended;
  }
};

}  // namespace solvenby::btc_sync
