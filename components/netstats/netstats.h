// The receiving side of the network statistics: a collector that counts, per
// day, the distinct identifiers of the nodes' daily reports, their countries
// and their releases, in HyperLogLog sketches, without keeping an address,
// and writes one counts file per day ("day-<n>.counts") in its folder.
//
// StatsCollector is safe to call from many session threads: one mutex
// serialises every change of the day's statistics and every write of the
// day file (held while writing and pruning). File errors never reach the
// caller; a failed periodic save is tried again with the next report.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/codec.h"
#include "common/files.h"
#include "common/ip_address.h"
#include "common/mutex.h"
#include "common/result.h"

namespace solvenby {

inline constexpr unsigned kHllPrecision = 12;
inline constexpr std::size_t kHllRegisters = std::size_t{1} << kHllPrecision;
inline constexpr std::size_t kMaxStatsCountries = 300;
inline constexpr std::size_t kMaxStatsVersions = 64;
inline constexpr std::uint64_t kStatsSaveEverySecs = 600;
inline constexpr std::uint64_t kSecsPerDay = 86'400;

// A HyperLogLog of 4,096 one-byte registers, each 0 (nothing seen) to 53.
struct HllSketch {
  std::array<std::uint8_t, kHllRegisters> registers{};
  bool operator==(const HllSketch&) const = default;
};

// The 16-byte random identifier a node reports under for one day.
using StatsId = std::array<std::uint8_t, 16>;

// One day's statistics. Map keys are ordered bytewise.
struct DailyNetStats {
  std::uint64_t reports = 0;  // saturating
  HllSketch reporters;        // from addresses that are not listed
  HllSketch listed_reporters;
  HllSketch reachable;  // reporters whose address accepted a connect-back
  std::uint64_t day = 0;
  std::map<std::string, HllSketch> countries;  // at most 300 names plus "??"
  std::map<std::string, HllSketch> versions;   // at most 64 labels plus "other"

  // Empty statistics of a Unix day (Unix seconds / 86,400).
  static DailyNetStats new_day(std::uint64_t day);

  // A report from an address that is not listed: counts it, its country
  // (already known, or while fewer than 300 are known; "??" otherwise) and
  // its release.
  void record_peer(const StatsId& id, const std::string& country, const std::string& label);
  // A report from a listed address: counts it and its release, no country.
  void record_connection(const StatsId& id, const std::string& label);
  // A reporter reachable by a connect-back.
  void record_key(const StatsId& id);
  // The release: a known label, or a new one while fewer than 64 are known;
  // "other" otherwise.
  void record_version(const StatsId& id, const std::string& label);

  // The bytes of the day file.
  Bytes encode() const;

  bool operator==(const DailyNetStats&) const = default;
};

namespace netstats {

// Counts `item` in the sketch: SHA-256 of "solvenby-hll-v1" and the item, its
// first 8 bytes big-endian; the top 12 bits pick the register, one more than
// the leading zeros of the rest (at most 52) is the rank it may rise to.
void hll_insert(HllSketch& sketch, ByteView item);

// Two ASCII letters in upper case; "??" for no text or anything else.
std::string country_code(const std::optional<std::string>& text);
// "a.b.c" of three 1-3-digit numbers, as given; "other" for anything else.
std::string version_label(ByteView release);

// One sketch section of the day file: tag, name length, name, format version
// 1, precision 12, the registers.
void write_sketch(codec::Writer& w, std::uint8_t tag, std::string_view name,
                  const HllSketch& sketch);
// "day-" + day + ".counts".
std::string day_file_name(std::uint64_t day);
// Writes the statistics' day file in `folder`, replacing any earlier one
// whole.
Result<void, FileError> save_day_counts(const std::filesystem::path& folder,
                                        const DailyNetStats& stats);
// Deletes the day files of `folder` older than yesterday; files whose names
// are not "day-<decimal>.counts" are left alone, and errors are ignored.
void prune_day_files(const std::filesystem::path& folder, std::uint64_t today);

}  // namespace netstats

class StatsCollector {
 public:
  using CountryLookup = std::function<std::optional<std::string>(const IpAddress&)>;

  // Counts into `folder`, starting with the day of `now`; the first report
  // writes the day file. Reports from `listed_addresses` are counted apart
  // and never as reachable. `country_lookup` must be safe to call from
  // several threads at once.
  StatsCollector(std::filesystem::path folder, CountryLookup country_lookup,
                 std::optional<std::set<IpAddress>> listed_addresses, std::uint64_t now);

  // An accepted daily report from `address` (without its port). On a new day
  // the old day's file is written, the statistics start afresh and day files
  // before yesterday are deleted; the day file is rewritten when 600 s have
  // passed since the last successful write.
  void handle_report(const IpAddress& address, const StatsId& id, ByteView release,
                     std::uint64_t now) EXCLUDES(mu_);
  // A successful connect-back to the reporter of `id`: counted only on the
  // current statistics' own day, never for a listed address.
  void record_reachable(const IpAddress& address, const StatsId& id, std::uint64_t now)
      EXCLUDES(mu_);

  DailyNetStats snapshot() const EXCLUDES(mu_);
  std::uint64_t last_save() const EXCLUDES(mu_);

 private:
  const std::filesystem::path folder_;
  const CountryLookup country_lookup_;
  const std::optional<std::set<IpAddress>> listed_;

  mutable Mutex mu_;
  DailyNetStats day_ GUARDED_BY(mu_);
  std::uint64_t last_save_ GUARDED_BY(mu_);
};

}  // namespace solvenby
