#include "common/stop_signal.h"

#include <algorithm>

namespace solvenby {

void StopSignal::stop() {
  {
    MutexLock lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

bool StopSignal::stopped() const {
  MutexLock lock(mutex_);
  return stopped_;
}

StopSignal::Wake StopSignal::wait_until(Clock::TimePoint deadline, const Clock& clock) const {
  // The condition variable times its waits on std::chrono::steady_clock, so
  // only that clock can be slept on to the deadline in one piece; any other
  // is read again after each slice.
  const bool sleeps_whole = &clock == &steady_clock();
  MutexLock lock(mutex_);
  for (;;) {
    if (stopped_) return Wake::stopped;
    const Clock::TimePoint now = clock.now();
    if (now >= deadline) return Wake::deadline;
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
    // A far deadline is slept on an hour at a time, so the condition
    // variable's own deadline arithmetic cannot overflow.
    const std::chrono::nanoseconds slice = sleeps_whole ? std::chrono::hours(1) : kRecheck;
    changed_.wait_for(lock, std::min(left, slice));
  }
}

bool wait_for_stop(std::stop_token stop, std::chrono::steady_clock::duration d) {
  if (stop.stop_requested()) return true;
  if (d <= std::chrono::steady_clock::duration::zero()) return false;
  const auto until = std::chrono::steady_clock::now() + d;
  Mutex mutex;
  CondVar woken;
  // The callback takes the lock to wake the waiter, so a stop asked for
  // between the waiter's test of the token and its wait is not missed. It is
  // registered before the lock is taken: on a token already stopped it runs
  // at once, here.
  std::stop_callback wake(stop, [&] {
    MutexLock lock(mutex);
    woken.notify_all();
  });
  MutexLock lock(mutex);
  for (;;) {
    if (stop.stop_requested()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return false;
    woken.wait_for(lock, until - now);
  }
}

}  // namespace solvenby
