// StopSignal: a stop flag that a worker loop's pause waits on, so the loop
// sleeps until its next round is due on a given clock and its owner ends
// the pause at once by stopping it.
//
//   while (stop_.wait_until(clock.now() + kPause, clock) == StopSignal::Wake::deadline)
//     run_round();
//
// Thread-safety: every operation may be called from any thread at once.
// stop() takes the signal's own lock for a moment and wakes every waiter; a
// waiter holds no other lock of the signal's while it waits.
#pragma once

#include <chrono>

#include "common/clock.h"
#include "common/mutex.h"

namespace solvenby {

class StopSignal {
 public:
  // How often a waiter re-reads a clock other than the process's steady
  // clock: a clock moved by hand (ManualClock) ends a wait this long after
  // it passes the deadline at the latest. On steady_clock() the wait sleeps
  // to the deadline in one piece.
  static constexpr std::chrono::milliseconds kRecheck{5};

  enum class Wake { stopped, deadline };

  StopSignal() = default;
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // Sets the flag for good and wakes every waiter; later stops change nothing.
  void stop() EXCLUDES(mutex_);
  bool stopped() const EXCLUDES(mutex_);
  // Waits until the signal is stopped (`stopped`, at once when it already
  // is) or `clock` reads `deadline` or later (`deadline`; a deadline already
  // passed answers without waiting). A stop wins over a deadline reached at
  // the same moment.
  Wake wait_until(Clock::TimePoint deadline, const Clock& clock) const EXCLUDES(mutex_);

 private:
  mutable Mutex mutex_;
  mutable CondVar changed_;
  bool stopped_ GUARDED_BY(mutex_) = false;
};

}  // namespace solvenby
