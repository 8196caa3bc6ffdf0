// Clocks: where the program reads the time.
//
// `Clock` is monotonic time for deadlines, time-outs and rate windows;
// `WallClock` is calendar time (Unix seconds) for what is stored or shown.
// Code that waits or compares times takes one of these by reference, and
// tests pass a `ManualClock` they move by hand instead of sleeping.
// Implementations are safe to call from several threads at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace solvenby {

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
};

class WallClock {
 public:
  virtual ~WallClock() = default;
  // Seconds since 1970-01-01 UTC; never negative (a clock set before 1970
  // reads as 0).
  virtual std::uint64_t unix_seconds() const = 0;
};

// The process-wide std::chrono::steady_clock; lives for the whole program.
const Clock& steady_clock();
// The process-wide std::chrono::system_clock; lives for the whole program.
const WallClock& system_wall_clock();

// A clock for tests: both times stand still until moved. Thread-safe.
class ManualClock final : public Clock, public WallClock {
 public:
  explicit ManualClock(std::uint64_t unix_seconds = 1'700'000'000) : wall_(unix_seconds) {}
  TimePoint now() const override { return TimePoint(std::chrono::nanoseconds(mono_.load())); }
  std::uint64_t unix_seconds() const override { return wall_.load(); }
  // Moves both clocks forward.
  void advance(std::chrono::nanoseconds d) {
    mono_ += d.count();
    wall_ +=
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(d).count());
  }
  // Sets the wall clock alone (forwards or backwards), as a user changing the
  // system time would; the monotonic clock is not touched.
  void set_unix_seconds(std::uint64_t s) { wall_ = s; }

 private:
  std::atomic<std::int64_t> mono_{1'000'000'000};
  std::atomic<std::uint64_t> wall_;
};

}  // namespace solvenby
