// InFlightCommands: the table of the commands the command layer times while
// they run, and the watchdog's look at it (commands waiting too long, too
// many commands at once).
//
// Ids come from a 64-bit counter starting at 0, one per registration; they
// are never reused and never kNoCommand. The crowd memory (since when 25 or
// more commands have been seen in flight, and whether that episode had its
// line) lives here under the table's lock, so watchdog passes made from
// different threads see one memory.
//
// Thread-safety: every operation may be called from any thread at once;
// each takes the table's lock, and returns its lines for the caller to write
// after the lock is released.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/mutex.h"

namespace solvenby::diag {

// An id that no table gives out: what begin_command answers while no
// Diagnostics is installed.
inline constexpr std::uint64_t kNoCommand = std::numeric_limits<std::uint64_t>::max();

class InFlightCommands {
 public:
  // A command running this long gets a "waiting" line.
  static constexpr std::chrono::seconds kWaitingAfter{30};
  // This many commands in flight at once make a crowd...
  static constexpr std::size_t kCrowdCount = 25;
  // ...which gets its line once it has been seen this long.
  static constexpr std::chrono::seconds kCrowdAfter{30};

  InFlightCommands() = default;
  InFlightCommands(const InFlightCommands&) = delete;
  InFlightCommands& operator=(const InFlightCommands&) = delete;

  // Registers `name` as started at `now`; its id.
  std::uint64_t begin(std::string_view name, Clock::TimePoint now) EXCLUDES(mutex_);
  // Removes `id`; when it had its waiting line, the line
  // "command {name} answered after {seconds}s" with the whole seconds from
  // its start to `now`. An id not in the table changes nothing.
  std::optional<std::string> end(std::uint64_t id, Clock::TimePoint now) EXCLUDES(mutex_);
  // The watchdog's look at `now`, its lines appended to `lines`: in id
  // order "command {name} waiting {seconds}s" for each command running
  // kWaitingAfter or more that had no such line yet, then
  // "{count} commands in flight for {seconds}s" once per crowd episode
  // seen for kCrowdAfter or more. An episode starts at the first look that
  // sees kCrowdCount or more commands and ends only at a look that sees
  // fewer.
  void watch(Clock::TimePoint now, std::vector<std::string>& lines) EXCLUDES(mutex_);

 private:
  struct Entry {
    Clock::TimePoint started;
    std::string name;
    bool reported = false;  // had its waiting line
  };

  Mutex mutex_;
  std::uint64_t next_id_ GUARDED_BY(mutex_) = 0;
  std::map<std::uint64_t, Entry> entries_ GUARDED_BY(mutex_);
  std::optional<Clock::TimePoint> crowd_since_ GUARDED_BY(mutex_);
  bool crowd_reported_ GUARDED_BY(mutex_) = false;
};

}  // namespace solvenby::diag
