// The update runner: the shell's thread that keeps the program current.
// Each pass asks the app core whether an automatic check is due (automatic
// checks on, no check running, 12 hours since the last one or none yet)
// and, when it is, runs the updater's whole check (announcements, manifest,
// download, hold) and waits for it; then it pauses kUpdatePass on the
// given clock. The first pass runs at once, so a start with automatic
// checks on checks unless one ran less than 12 hours before.
//
// A failed check is the updater's business: it writes its line and stores
// the message, and the app core's 12-hour rhythm brings the next try, so a
// failure is neither retried nor written again at every pass. What a pass
// throws is recorded (guarded) and the next pass comes as usual.
//
// Thread-safety: the thread is the runner's own; stop() and the counters
// may be called from any thread. The destructor stops the thread, even in
// its pause, and joins it; a check under way is finished first.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "common/clock.h"
#include "common/stop_signal.h"

namespace solvenby {
class AppCore;
namespace updates {
class Updater;
}
}  // namespace solvenby

namespace solvenby::shell {

inline constexpr std::chrono::seconds kUpdatePass{60};

class UpdateRunner {
 public:
  // Starts the thread. `core`, `updater` and both clocks must outlive the
  // object.
  UpdateRunner(AppCore& core, updates::Updater& updater, const Clock& clock, const WallClock& wall);
  ~UpdateRunner();
  UpdateRunner(const UpdateRunner&) = delete;
  UpdateRunner& operator=(const UpdateRunner&) = delete;

  // No pass starts after this; a pass under way ends as it would.
  void stop() { stop_.stop(); }
  // Passes finished so far, and the checks they ran.
  std::uint64_t passes() const { return passes_.load(); }
  std::uint64_t checks() const { return checks_.load(); }

 private:
  void run();

  AppCore& core_;
  updates::Updater& updater_;
  const Clock& clock_;
  const WallClock& wall_;
  std::atomic<std::uint64_t> passes_{0};
  std::atomic<std::uint64_t> checks_{0};
  StopSignal stop_;
  std::jthread thread_;  // last: started when everything above is ready
};

}  // namespace solvenby::shell
