/*
 * Keeps one random value per day, in memory and in a small file, and tracks which peers have been
 * sent it. daily_report supplies the value, while should_report_to, note_reported and
 * report_pending work on the set of peers for the day. Days are whole multiples of kDaySecs, so
 * second 86,399 is day 0 and 86,400 is day 1.
 */
#include "node/peer/daily_stats.h"

#include <system_error>

#include "common/codec.h"
#include "common/files.h"

namespace solvenby {

namespace netstats {
namespace {

void remove_quietly(const std::filesystem::path& p) {
  // The error code overload does not throw on a failed removal, and a missing file is no error.
  std::error_code ec;
  std::filesystem::remove(p, ec);
}

}  // namespace

void set_day_file(DailyStatsState& s, const std::filesystem::path& path) {
  MutexLock lock(s.path_mu_);
  if (!s.enabled_.load()) remove_quietly(path);
  s.day_file_ = path;
}

void set_enabled(DailyStatsState& s, bool on) {
  // Cleared before the lock is taken: a report already holding the lock finishes before the file
  // is deleted, and a later one sees the flag off.
  s.enabled_.store(on);
  if (on) return;
  MutexLock lock(s.mu_);
  s.value_day_ = DailyStatsState::kNoDay;
  MutexLock path_lock(s.path_mu_);
  if (s.day_file_) remove_quietly(*s.day_file_);
}

std::optional<DailyReport> daily_report(DailyStatsState& s, std::uint64_t now) {
  if (!s.enabled_.load()) return std::nullopt;
  MutexLock lock(s.mu_);
  // Checked again under the lock, so a report never rewrites the file that
  // turning statistics off has just deleted.
  if (!s.enabled_.load()) return std::nullopt;
  const std::uint64_t day = now / kDaySecs;
  if (day != s.value_day_) {
    MutexLock path_lock(s.path_mu_);
    std::optional<DailyValue> value;
    if (s.day_file_) {
      auto bytes = files::read_file(*s.day_file_, kDayFileSize);
      // A file of another length or another day is ignored and then replaced below.
      if (bytes && bytes->size() == kDayFileSize) {
        codec::Reader r(*bytes);
        if (auto stored = codec::read_u64(r); stored && *stored == day) {
          value.emplace();
          std::copy(bytes->begin() + 8, bytes->end(), value->begin());
        }
      }
    }
    if (!value) {
      DailyValue fresh{};
      // Leaves value_day_ unchanged, so the next call tries again.
      if (!s.random_.fill(fresh)) return std::nullopt;
      value = fresh;
      if (s.day_file_) {
        codec::Writer w(kDayFileSize);
        codec::write_u64(w, day);
        Bytes file = w.take();
        file.insert(file.end(), fresh.begin(), fresh.end());
        (void)files::replace_file(*s.day_file_, file, ".new");
      }
    }
    s.value_day_ = day;
    s.day_value_ = *value;
  }
  return DailyReport{s.day_value_, std::string(kReportVersion)};
}

bool should_report_to(DailyStatsState& s, const PeerStaticKey& peer, std::uint64_t now) {
  if (!s.enabled_.load()) return false;
  MutexLock lock(s.mu_);
  // A set left from an earlier day does not count, so no reset is needed here.
  return !(s.reported_day_ == now / kDaySecs && s.reported_.contains(peer));
}

void note_reported(DailyStatsState& s, const PeerStaticKey& peer, std::uint64_t now) {
  MutexLock lock(s.mu_);
  const std::uint64_t day = now / kDaySecs;
  if (day != s.reported_day_) {
    s.reported_.clear();
    s.reported_day_ = day;
  }
  s.reported_.insert(peer);
}

bool report_pending(DailyStatsState& s, std::uint64_t now) {
  if (!s.enabled_.load()) return false;
  MutexLock lock(s.mu_);
  // The day is compared first because the set is cleared only by the first note of a new day.
  return s.reported_day_ != now / kDaySecs || s.reported_.empty();
}

}  // namespace netstats

}  // namespace solvenby
