/*
 * Tracks which step a loop is in and since when, and words the lines about steps that run too
 * long. The loop's calls end in set, while a watchdog pass calls stall_text; both work on the same
 * state under the recorder's lock. stall_text raises the mark that set later reads and clears.
 */
#include "app_core/diag/stage_recorder.h"

#include <fmt/format.h>

#include <utility>

#include "app_core/diag/diag_log.h"
#include "app_core/diag/diagnostics.h"

namespace solvenby::diag {

// Rounds down, so 29.9 s counts as 29 and stays below a 30 s threshold. The early return keeps a
// negative span from wrapping to a huge unsigned value.
std::uint64_t whole_seconds(Clock::TimePoint from, Clock::TimePoint to) {
  if (to <= from) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(to - from).count());
}

StageRecorder::StageRecorder(std::string_view loop_name, const Clock& clock,
                             std::weak_ptr<DiagLog> log)
    : loop_name_(loop_name), clock_(clock), log_(std::move(log)) {}

std::shared_ptr<StageRecorder> StageRecorder::create(std::string_view loop_name) {
  if (const std::shared_ptr<Diagnostics> diag = installed()) return diag->create_recorder(loop_name);
  // The constructor is private, so std::make_shared could not call it.
  return std::shared_ptr<StageRecorder>(new StageRecorder(loop_name, steady_clock(), {}));
}

void StageRecorder::enter(std::string_view step) { set(step, clock_.now()); }

void StageRecorder::idle() { set(std::nullopt, clock_.now()); }

void StageRecorder::set(std::optional<std::string_view> step, Clock::TimePoint now) {
  // The copy is made before the lock, so the lock covers a few stores only.
  std::optional<std::string> new_step;
  if (step) new_step.emplace(*step);
  std::optional<Clock::TimePoint> old_since;
  std::optional<std::string> old_step;
  bool old_reported = false;
  {
    // Old and new state change places in one hold of the lock, so a mark from a concurrent pass
    // belongs clearly to one step or the other.
    MutexLock lock(mutex_);
    old_since = since_;
    old_step = std::exchange(step_, std::move(new_step));
    old_reported = std::exchange(reported_, false);
    since_ = step ? std::optional<Clock::TimePoint>(now) : std::nullopt;
  }
  if (!old_since || !old_reported) return;
  // Locking the weak pointer keeps the log alive for this write, and gives null once the log is
  // gone.
  if (const std::shared_ptr<DiagLog> log = log_.lock()) {
    log->write(fmt::format("{} {} ended after {}s", loop_name_, old_step.value_or(""),
                           whole_seconds(*old_since, now)));
  }
}

namespace watchdog {

std::optional<std::string> stall_text(Clock::TimePoint now, StageRecorder& recorder) {
  MutexLock lock(recorder.mutex_);
  if (!recorder.since_) return std::nullopt;
  const std::uint64_t seconds = whole_seconds(*recorder.since_, now);
  if (seconds < static_cast<std::uint64_t>(kStuckAfter.count()) || recorder.reported_)
    return std::nullopt;
  // Set under the same lock as the check, so two passes at once cannot both report one step.
  recorder.reported_ = true;
  return fmt::format("{} stuck {}s in {}", recorder.loop_name_, seconds,
                     recorder.step_.value_or(""));
}

}  // namespace watchdog

}  // namespace solvenby::diag
