// StageRecorder: where a background loop names the step (tick) it is
// running, so the watchdog can tell which step of which loop has been
// running too long.
//
// A recorder is either idle (no step) or running a step since a monotonic
// instant. The loop calls enter(step) before each tick and idle() when its
// round of ticks is done; every enter starts a new step, even with the last
// step's name. The watchdog writes at most one "stuck" line per step
// (watchdog::stall_text); when a step that had one ends, the recorder
// writes "{loop} {step} ended after {seconds}s" to its diagnostics log.
//
// Ownership: a recorder is shared between its loop and the watchdog of the
// Diagnostics that made it (Diagnostics::create_recorder, or
// StageRecorder::create for the installed one); that registry keeps it until
// the Diagnostics ends. A recorder made while no Diagnostics is installed is
// watched by nobody and writes nothing. A recorder outliving its
// Diagnostics writes nothing more; its clock must outlive it.
//
// Thread-safety: every operation may be called from any thread at once.
// enter, idle and set take the recorder's lock for a few stores only and
// write their line after releasing it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "common/mutex.h"

namespace solvenby::diag {

class DiagLog;
class Diagnostics;
class StageRecorder;

// Whole seconds from `from` to `to`; 0 when `to` is earlier.
std::uint64_t whole_seconds(Clock::TimePoint from, Clock::TimePoint to);

namespace watchdog {

// A step running this long gets a "stuck" line.
inline constexpr std::chrono::seconds kStuckAfter{30};

// The recorder's "{loop} stuck {seconds}s in {step}" line when its current
// step has run kStuckAfter or more by `now` and has had no such line yet
// (the recorder then notes it has); none while idle, before then, or after
// the line was given once.
std::optional<std::string> stall_text(Clock::TimePoint now, StageRecorder& recorder);

}  // namespace watchdog

class StageRecorder {
 public:
  // A new idle recorder for `loop_name` ("sync loop", "price thread", ...),
  // registered with the installed Diagnostics (see diagnostics.h); with none
  // installed, a recorder nobody watches, on the steady clock.
  static std::shared_ptr<StageRecorder> create(std::string_view loop_name);

  StageRecorder(const StageRecorder&) = delete;
  StageRecorder& operator=(const StageRecorder&) = delete;

  const std::string& loop_name() const { return loop_name_; }

  // set(step, the clock's now).
  void enter(std::string_view step) EXCLUDES(mutex_);
  // set(none, the clock's now).
  void idle() EXCLUDES(mutex_);
  // Starts `step` at `now` (none: goes idle) and clears the stuck mark; when
  // the step it replaces had its stuck line, writes its "ended after" line
  // with the whole seconds from that step's start to `now`.
  void set(std::optional<std::string_view> step, Clock::TimePoint now) EXCLUDES(mutex_);

 private:
  friend class Diagnostics;
  friend std::optional<std::string> watchdog::stall_text(Clock::TimePoint now,
                                                         StageRecorder& recorder);

  StageRecorder(std::string_view loop_name, const Clock& clock, std::weak_ptr<DiagLog> log);

  const std::string loop_name_;
  const Clock& clock_;
  const std::weak_ptr<DiagLog> log_;  // empty for a recorder nobody watches

  Mutex mutex_;
  // Present together while a step runs, absent while idle.
  std::optional<Clock::TimePoint> since_ GUARDED_BY(mutex_);
  std::optional<std::string> step_ GUARDED_BY(mutex_);
  // Whether the current step has had its stuck line.
  bool reported_ GUARDED_BY(mutex_) = false;
};

}  // namespace solvenby::diag
