// Clock: the monotonic time source of the transport's deadlines.
//
// Deadlines are compared against Clock::now(); tests pass a clock they move by
// hand instead of sleeping. Implementations must be safe to call from several
// threads at once.
#pragma once

#include <chrono>

namespace solvenby {

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
};

// The process-wide std::chrono::steady_clock; lives for the whole program.
const Clock& steady_clock();

}  // namespace solvenby
