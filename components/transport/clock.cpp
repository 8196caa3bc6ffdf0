/*
 * Provides one shared monotonic clock, built on first use; C++ makes that initialization
 * thread-safe.
 */
#include "transport/clock.h"

namespace solvenby {

namespace {
class SteadyClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
};
}  // namespace

const Clock& steady_clock() {
  static const SteadyClock clock;
  return clock;
}

}  // namespace solvenby
