// The daily statistics value a node reports to its peers, kept in a day
// file so a restart on the same day reports the same value.
//
// Thread-safety: DailyStatsState is shared by the node and its peer
// sessions: its enabled flag is atomic, the day value and the reported peers
// share one lock, the day file path has a second one, always taken after the
// first.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "common/mutex.h"
#include "common/random.h"
#include "common/version.h"

namespace solvenby {

using DailyValue = std::array<std::uint8_t, 16>;
// A peer as the daily statistics know it: its 32-byte static public key.
using PeerStaticKey = std::array<std::uint8_t, 32>;

struct DailyReport {
  DailyValue value{};
  std::string version;  // the program's version text
  bool operator==(const DailyReport&) const = default;
};

class DailyStatsState;

namespace netstats {
inline constexpr std::string_view kDayFileName = "stats-day.dat";
inline constexpr std::string_view kReportVersion = kProgramVersion;
inline constexpr std::uint64_t kDaySecs = 86'400;
inline constexpr std::size_t kDayFileSize = 24;

// Remembers the day file; with statistics off the file is deleted first.
void set_day_file(DailyStatsState& s, const std::filesystem::path& path);
// Turning statistics off forgets the day's value and deletes the day file.
void set_enabled(DailyStatsState& s, bool on);
// Today's value with the version text: from memory, else from a day file of
// today, else 16 new random bytes written to the day file through
// "stats-day.dat.new" (write errors are ignored). None with statistics off
// or when the random source fails.
std::optional<DailyReport> daily_report(DailyStatsState& s, std::uint64_t now);
// True with statistics on unless `peer` already got today's report.
bool should_report_to(DailyStatsState& s, const PeerStaticKey& peer, std::uint64_t now);
// Notes today's report to `peer`; a new day starts an empty set.
void note_reported(DailyStatsState& s, const PeerStaticKey& peer, std::uint64_t now);
// True with statistics on until some peer has been sent today's report:
// the node still has to find a seed for it.
bool report_pending(DailyStatsState& s, std::uint64_t now);
}  // namespace netstats

// One per node. The day file holds exactly 24 bytes: the day number (Unix
// seconds / 86,400) as u64 little-endian and that day's 16-byte value, so a
// restart on the same day reports the same value.
class DailyStatsState {
 public:
  explicit DailyStatsState(const RandomSource& random = os_random_source()) : random_(random) {}
  DailyStatsState(const DailyStatsState&) = delete;
  DailyStatsState& operator=(const DailyStatsState&) = delete;

 private:
  friend void netstats::set_day_file(DailyStatsState&, const std::filesystem::path&);
  friend void netstats::set_enabled(DailyStatsState&, bool);
  friend std::optional<DailyReport> netstats::daily_report(DailyStatsState&, std::uint64_t);
  friend bool netstats::should_report_to(DailyStatsState&, const PeerStaticKey&, std::uint64_t);
  friend void netstats::note_reported(DailyStatsState&, const PeerStaticKey&, std::uint64_t);
  friend bool netstats::report_pending(DailyStatsState&, std::uint64_t);

  static constexpr std::uint64_t kNoDay = UINT64_MAX;

  const RandomSource& random_;
  std::atomic<bool> enabled_{false};

  Mutex mu_;
  std::uint64_t value_day_ GUARDED_BY(mu_) = kNoDay;
  DailyValue day_value_ GUARDED_BY(mu_){};
  std::uint64_t reported_day_ GUARDED_BY(mu_) = kNoDay;
  std::set<PeerStaticKey> reported_ GUARDED_BY(mu_);

  Mutex path_mu_ ACQUIRED_AFTER(mu_);
  std::optional<std::filesystem::path> day_file_ GUARDED_BY(path_mu_);
};

}  // namespace solvenby
