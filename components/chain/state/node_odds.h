// Small services of the full node beside its chain: the block-time lag check
// (are recent blocks all stamped well behind real time?), the daily
// statistics value a node reports to its peers, and the test network's seed
// list resolved to socket addresses.
//
// Thread-safety: block_time_lag is pure (the node calls it under its clock
// lock). DailyStatsState is shared by the node and its peer sessions: its
// enabled flag is atomic, the day value and the reported peers share one
// lock, the day file path has a second one, always taken after the first.
// resolve_seed_hosts may block in the system's name lookup.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/ip_address.h"
#include "common/mutex.h"
#include "common/random.h"
#include "consensus/rules/network_params.h"

namespace solvenby {

// ---- Block-time lag ----

// One accepted block: the local Unix time it arrived and its header time.
struct BlockTimeSample {
  std::uint64_t local_time = 0;
  std::uint64_t block_time = 0;
  bool operator==(const BlockTimeSample&) const = default;
};

// The newest six samples, oldest first.
class BlockTimeSamples {
 public:
  static constexpr std::size_t kKept = 6;
  void add(std::uint64_t local_time, std::uint64_t block_time);
  std::span<const BlockTimeSample> samples() const { return samples_; }

 private:
  std::vector<BlockTimeSample> samples_;
};

struct BlockTimeLag {
  bool trailing = false;
  std::optional<std::uint64_t> smallest_lag;  // seconds; none with fewer than 6 samples
  bool operator==(const BlockTimeLag&) const = default;
};

namespace clock {
inline constexpr std::size_t kLagSamples = 6;
inline constexpr std::uint64_t kLagSampleMaxAge = 7200;
inline constexpr std::uint64_t kLagShrinkAllowance = 60;
inline constexpr std::uint64_t kLagMin = 1801;

// A sample's lag: local time - block time, 0 when the block time is later.
std::uint64_t sample_lag(const BlockTimeSample& s);

// Trailing when there are at least 6 samples, all taken at most 7200 s
// before `now`, the newest lag + 60 is at least the oldest lag, and the
// smallest lag is at least 1801 s; the smallest lag is given whenever there
// are 6 samples.
BlockTimeLag block_time_lag(std::span<const BlockTimeSample> samples, std::uint64_t now);
}  // namespace clock

// ---- Daily statistics value ----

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
inline constexpr std::string_view kReportVersion = "0.2.4";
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

// ---- Seed list ----

// A socket address as the seed list gives it. Equal when family, address and
// port agree and, for IPv6, flow information and scope too.
struct SeedEndpoint {
  IpAddress ip;
  std::uint16_t port = 0;
  std::uint32_t flow_info = 0;  // IPv6 only
  std::uint32_t scope_id = 0;   // IPv6 only
  bool operator==(const SeedEndpoint& o) const;
};

// Name lookup: the addresses of `host` (a literal address gives itself), in
// the system's order; none when the lookup fails.
class SeedResolver {
 public:
  virtual ~SeedResolver() = default;
  virtual std::optional<std::vector<SeedEndpoint>> resolve(const std::string& host,
                                                           std::uint16_t port) const = 0;
};

// getaddrinfo(3) for stream sockets.
const SeedResolver& system_seed_resolver();

struct SeedHost {
  std::string_view host;
  std::uint16_t port = 0;
};

namespace seeds {
inline constexpr std::uint16_t kTestnetSeedPort = 29333;
// The built-in seeds of `net`: two addresses and two names on the test
// network; none elsewhere, so no node dials another network's port.
std::span<const SeedHost> seed_list(Network net);
// With `use_seeds`: per seed in order, its first IPv4 address (an
// IPv4-mapped one counts) and its first IPv6 address, each once in the
// answer; seeds that do not resolve are skipped. Empty without `use_seeds`
// and on networks without seeds.
std::vector<SeedEndpoint> resolve_seed_hosts(bool use_seeds, Network net,
                                             const SeedResolver& resolver = system_seed_resolver());
// The same over an explicit list.
std::vector<SeedEndpoint> resolve_hosts(std::span<const SeedHost> hosts,
                                        const SeedResolver& resolver);
}  // namespace seeds

}  // namespace solvenby
