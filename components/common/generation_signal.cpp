#include "common/generation_signal.h"

#include <algorithm>

namespace solvenby {

std::uint64_t GenerationSignal::generation() const {
  MutexLock lock(mutex_);
  return generation_;
}

void GenerationSignal::bump() {
  {
    MutexLock lock(mutex_);
    ++generation_;
  }
  changed_.notify_all();
}

std::optional<std::uint64_t> GenerationSignal::wait_for_change(std::uint64_t last_seen,
                                                               Clock::TimePoint deadline,
                                                               const Clock& clock) const {
  MutexLock lock(mutex_);
  for (;;) {
    if (generation_ != last_seen) return generation_;
    const Clock::TimePoint now = clock.now();
    if (now >= deadline) return std::nullopt;
    // The clock may not be the one the condition variable waits on, so the
    // wait is cut into slices after each of which the clock is read again.
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
    changed_.wait_for(lock, std::min<std::chrono::nanoseconds>(left, kRecheck));
  }
}

}  // namespace solvenby
