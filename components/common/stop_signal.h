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
#include <stop_token>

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

// Waits `d` on the process's steady clock, ending as soon as a stop is asked
// for on `stop` (at once when one already was; not at all for 0 or less);
// whether a stop was asked for. For a thread's pause between its rounds when
// the stop comes through its std::jthread.
bool wait_for_stop(std::stop_token stop, std::chrono::steady_clock::duration d);

}  // namespace solvenby
