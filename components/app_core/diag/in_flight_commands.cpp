/*
 * Holds the running commands in a map keyed by a rising id and turns long waits into text. begin
 * inserts an entry, watch marks the overdue ones, and end takes the entry out and returns a line
 * only if watch had marked it. Lines go back to the caller, so nothing is logged under the table's
 * lock.
 */
#include "app_core/diag/in_flight_commands.h"

#include <fmt/format.h>

#include <utility>

#include "app_core/diag/stage_recorder.h"

namespace solvenby::diag {

std::uint64_t InFlightCommands::begin(std::string_view name, Clock::TimePoint now) {
  Entry entry{now, std::string(name)};
  MutexLock lock(mutex_);
  const std::uint64_t id = next_id_++;
  entries_.emplace(id, std::move(entry));
  return id;
}

std::optional<std::string> InFlightCommands::end(std::uint64_t id, Clock::TimePoint now) {
  std::map<std::uint64_t, Entry>::node_type node;
  {
    MutexLock lock(mutex_);
    // Extracting moves the entry out of the map, so the line is formatted after the lock is
    // released; an unknown id leaves the node empty.
    node = entries_.extract(id);
  }
  if (node.empty() || !node.mapped().reported) return std::nullopt;
  return fmt::format("command {} answered after {}s", node.mapped().name,
                     whole_seconds(node.mapped().started, now));
}

void InFlightCommands::watch(Clock::TimePoint now, std::vector<std::string>& lines) {
  const auto waiting_after = static_cast<std::uint64_t>(kWaitingAfter.count());
  MutexLock lock(mutex_);
  for (auto& [id, entry] : entries_) {
    const std::uint64_t seconds = whole_seconds(entry.started, now);
    if (seconds < waiting_after || entry.reported) continue;
    entry.reported = true;
    lines.push_back(fmt::format("command {} waiting {}s", entry.name, seconds));
  }
  const std::size_t count = entries_.size();
  if (count < kCrowdCount) {
    crowd_since_.reset();
    crowd_reported_ = false;
    return;
  }
  // Timed from the first look that saw the crowd: seen first at 100 s, it gets its line at a look
  // at 130 s.
  if (!crowd_since_) crowd_since_ = now;
  const std::uint64_t seconds = whole_seconds(*crowd_since_, now);
  if (seconds >= static_cast<std::uint64_t>(kCrowdAfter.count()) && !crowd_reported_) {
    lines.push_back(fmt::format("{} commands in flight for {}s", count, seconds));
    crowd_reported_ = true;
  }
}

}  // namespace solvenby::diag
