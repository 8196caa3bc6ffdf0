// GenerationSignal: a counter that goes up by one each time something
// published elsewhere changes, and a wait for the next change, so a loop
// can sleep until there is something new instead of polling for it.
//
// Thread-safety: every operation may be called from any thread at once.
// bump() takes the signal's own lock for a moment and wakes every waiter;
// it may be called while the caller holds other locks, since a waiter holds
// none of them while it waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "common/clock.h"
#include "common/mutex.h"

namespace solvenby {

class GenerationSignal {
 public:
  // How often a waiter re-reads its clock while nothing is bumped: a clock
  // moved by hand (ManualClock) ends a wait this long after it passes the
  // deadline at the latest, and the steady clock ends it at the deadline.
  static constexpr std::chrono::milliseconds kRecheck{20};

  GenerationSignal() = default;
  GenerationSignal(const GenerationSignal&) = delete;
  GenerationSignal& operator=(const GenerationSignal&) = delete;

  // The number of bumps so far; 0 before the first.
  std::uint64_t generation() const EXCLUDES(mutex_);
  // Adds one and wakes every waiter.
  void bump() EXCLUDES(mutex_);
  // The generation as soon as it differs from `last_seen` (at once when it
  // already does); none once `clock` reads `deadline` or later with no
  // change. A deadline already passed answers without waiting.
  std::optional<std::uint64_t> wait_for_change(std::uint64_t last_seen, Clock::TimePoint deadline,
                                               const Clock& clock = steady_clock()) const
      EXCLUDES(mutex_);

 private:
  mutable Mutex mutex_;
  mutable CondVar changed_;
  std::uint64_t generation_ GUARDED_BY(mutex_) = 0;
};

}  // namespace solvenby
