/*
 * Estimates how many distinct ids reported on a day, in total and by country and version, with
 * HyperLogLog sketches that keep registers instead of the ids. StatsCollector holds the current
 * day under a lock. Its reports drive everything else: a report of another day saves the old
 * counts, starts new ones and prunes old files, and reports also trigger the periodic save. Day
 * files are named by day number, and pruning reads that number back from the name.
 */
#include "netstats/netstats.h"

#include <charconv>

#include "common/checked_math.h"
#include "common/hashes.h"
#include "common/utf8.h"

namespace solvenby {
namespace {

constexpr std::string_view kHllTag = "solvenby-hll-v1";
constexpr std::string_view kDayMagic = "SLVBNS1\n";
constexpr std::string_view kUnknownCountry = "??";
constexpr std::string_view kOtherVersion = "other";

// These values are written to the day file as the first byte of a section, so renumbering them
// changes the file format.
enum SectionTag : std::uint8_t {
  kReporters = 0,
  kCountry = 1,
  kVersion = 2,
  kListedReporters = 3,
  kReachable = 4,
  kReportCount = 5,
};

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The day number of a day file's name, or nothing for any other name.
std::optional<std::uint64_t> day_of_file_name(std::string_view name) {
  constexpr std::string_view head = "day-";
  constexpr std::string_view tail = ".counts";
  // The size test leaves at least one character between head and tail, which keeps the substr
  // length below from wrapping.
  if (!utf8::is_valid(name) || name.size() <= head.size() + tail.size() ||
      !name.starts_with(head) || !name.ends_with(tail))
    return std::nullopt;
  std::string_view middle = name.substr(head.size(), name.size() - head.size() - tail.size());
  // from_chars takes no "+", so a single one is dropped first: "day-+7.counts" is day 7, while
  // "day-+.counts" ends up empty and is refused.
  if (middle.starts_with('+')) middle.remove_prefix(1);
  if (middle.empty()) return std::nullopt;
  for (char c : middle)
    if (!is_digit(c)) return std::nullopt;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(middle.data(), middle.data() + middle.size(), v);
  // Digits too large for 64 bits fail here, so such a file isn't taken for a day file and pruning
  // leaves it alone.
  if (ec != std::errc{} || end != middle.data() + middle.size()) return std::nullopt;
  return v;
}

}  // namespace

DailyNetStats DailyNetStats::new_day(std::uint64_t day) {
  DailyNetStats s;
  s.day = day;
  return s;
}

void DailyNetStats::record_version(const StatsId& id, const std::string& label) {
  const bool use = versions.contains(label) || versions.size() < kMaxStatsVersions;
  netstats::hll_insert(versions[use ? label : std::string(kOtherVersion)], id);
}

void DailyNetStats::record_peer(const StatsId& id, const std::string& country,
                                const std::string& label) {
  reports = checked::sat_add(reports, 1);
  netstats::hll_insert(reporters, id);
  const bool use = countries.contains(country) || countries.size() < kMaxStatsCountries;
  netstats::hll_insert(countries[use ? country : std::string(kUnknownCountry)], id);
  record_version(id, label);
}

void DailyNetStats::record_connection(const StatsId& id, const std::string& label) {
  reports = checked::sat_add(reports, 1);
  // Listed addresses go to their own sketch and get no country, but still count as a report and
  // towards their version.
  netstats::hll_insert(listed_reporters, id);
  record_version(id, label);
}

void DailyNetStats::record_key(const StatsId& id) {
  netstats::hll_insert(reachable, id);
}

Bytes DailyNetStats::encode() const {
  codec::Writer w(32 + (3 + countries.size() + versions.size()) * (kHllRegisters + 16));
  codec::write_raw(w, as_bytes(kDayMagic));
  codec::write_u64(w, day);
  // The 4 stands for the three unnamed sketches and the report count, so 2 countries and 3
  // versions give 9. It must agree with the sections written below.
  codec::write_u32(w, static_cast<std::uint32_t>(4 + countries.size() + versions.size()));
  netstats::write_sketch(w, kReporters, "", reporters);
  netstats::write_sketch(w, kListedReporters, "", listed_reporters);
  netstats::write_sketch(w, kReachable, "", reachable);
  for (const auto& [name, sketch] : countries) netstats::write_sketch(w, kCountry, name, sketch);
  for (const auto& [name, sketch] : versions) netstats::write_sketch(w, kVersion, name, sketch);
  codec::write_u8(w, kReportCount);
  // Fills the place where write_sketch puts the name's length; this section has no name.
  codec::write_u8(w, 0);
  codec::write_u64(w, reports);
  return w.take();
}

namespace netstats {

void hll_insert(HllSketch& sketch, ByteView item) {
  hashes::Sha256 hasher;
  // The tag is part of the hash input, so changing it would send the same id to other registers,
  // and new sketches could no longer be merged with saved ones.
  hasher.update(kHllTag).update(item);
  const Hash256 digest = hasher.finish();
  std::uint64_t h = 0;
  for (int i = 0; i < 8; ++i) h = h << 8 | digest.bytes[i];
  // The top kHllPrecision bits choose the register; the bits after them, shifted to the top,
  // supply the rank.
  const std::size_t index = static_cast<std::size_t>(h >> (64 - kHllPrecision));
  const std::uint64_t rest = h << kHllPrecision;
  const int zeros = rest == 0 ? 64 : std::countl_zero(rest);
  // The rank is the number of leading zeros plus one: bits starting 001 give 3. The cap makes 53
  // the highest rank, also when all remaining bits are zero.
  const auto rank = static_cast<std::uint8_t>(std::min(zeros, 52) + 1);
  std::uint8_t& reg = sketch.registers[index];
  // A register only grows, so the same id again changes nothing and repeated reports count once.
  if (rank > reg) reg = rank;
}

std::string country_code(const std::optional<std::string>& text) {
  if (!text || text->size() != 2 || !is_ascii_letter((*text)[0]) || !is_ascii_letter((*text)[1]))
    return std::string(kUnknownCountry);
  std::string out = *text;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string version_label(ByteView release) {
  const std::string_view text(reinterpret_cast<const char*>(release.data()), release.size());
  std::size_t parts = 0;
  std::size_t run = 0;
  for (char c : text) {
    if (c == '.') {
      if (run == 0) return std::string(kOtherVersion);
      ++parts;
      run = 0;
    } else if (is_digit(c) && run < 3) {
      ++run;
    } else {
      return std::string(kOtherVersion);
    }
  }
  // The last group has no point after it, so it is checked here: "1.2." and an empty release both
  // end with run at 0.
  if (run == 0 || parts != 2) return std::string(kOtherVersion);
  return std::string(text);  // ASCII digits and points only, so valid UTF-8
}

void write_sketch(codec::Writer& w, std::uint8_t tag, std::string_view name,
                  const HllSketch& sketch) {
  codec::write_u8(w, tag);
  // One byte holds the length, so a name may have at most 255 bytes. Those from country_code have
  // two and those from version_label at most eleven.
  codec::write_u8(w, static_cast<std::uint8_t>(name.size()));
  codec::write_raw(w, as_bytes(name));
  codec::write_u8(w, 1);
  codec::write_u8(w, kHllPrecision);
  codec::write_raw(w, sketch.registers);
}

std::string day_file_name(std::uint64_t day) {
  return "day-" + std::to_string(day) + ".counts";
}

Result<void, FileError> save_day_counts(const std::filesystem::path& folder,
                                        const DailyNetStats& stats) {
  return files::replace_file(folder / day_file_name(stats.day), stats.encode());
}

void prune_day_files(const std::filesystem::path& folder, std::uint64_t today) {
  // Without this, today - 1 below would wrap to the largest value and every earlier day file would
  // be removed.
  if (today == 0) return;  // nothing is older than yesterday
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const auto day = day_of_file_name(it->path().filename().native());
    // With today at 20000, day 19998 is removed, while 19999 and later days stay.
    if (day && *day < today - 1) {
      std::error_code ignored;
      std::filesystem::remove(it->path(), ignored);
    }
  }
}

}  // namespace netstats

// The counts start empty. With last_save_ at 0, a first report carrying an ordinary Unix time is
// saved at once.
StatsCollector::StatsCollector(std::filesystem::path folder, CountryLookup country_lookup,
                               std::optional<std::set<IpAddress>> listed_addresses,
                               std::uint64_t now)
    : folder_(std::move(folder)),
      country_lookup_(std::move(country_lookup)),
      listed_(std::move(listed_addresses)),
      day_(DailyNetStats::new_day(now / kSecsPerDay)),
      last_save_(0) {}

void StatsCollector::handle_report(const IpAddress& address, const StatsId& id, ByteView release,
                                   std::uint64_t now) {
  // The lookup and the label need no lock.
  const std::string country =
      netstats::country_code(country_lookup_ ? country_lookup_(address) : std::nullopt);
  const std::string label = netstats::version_label(release);

  MutexLock lock(mu_);
  const std::uint64_t today = now / kSecsPerDay;
  // An earlier day also counts as a change, so a clock set back closes the current day too. The
  // save must come before day_ is replaced, and the lock stays held during the file work, so other
  // callers wait.
  if (today != day_.day) {
    (void)netstats::save_day_counts(folder_, day_);  // a failure loses the old day
    day_ = DailyNetStats::new_day(today);
    netstats::prune_day_files(folder_, today);
  }
  if (listed_ && listed_->contains(address))
    day_.record_connection(id, label);
  else
    day_.record_peer(id, country, label);
  if (checked::sat_sub(now, last_save_) >= kStatsSaveEverySecs) {
    // last_save_ moves only on success, so after a failed save the next report tries again.
    if (netstats::save_day_counts(folder_, day_)) last_save_ = now;
  }
}

void StatsCollector::record_reachable(const IpAddress& address, const StatsId& id,
                                      std::uint64_t now) {
  // Read without the lock, which relies on listed_ staying unchanged after construction, as it
  // does in these methods.
  if (listed_ && listed_->contains(address)) return;
  MutexLock lock(mu_);
  // Only handle_report changes the day; a result belonging to another day is dropped here.
  if (now / kSecsPerDay == day_.day) day_.record_key(id);
}

// Returns a copy made under the lock, so the caller can encode or read it while reports go on.
DailyNetStats StatsCollector::snapshot() const {
  MutexLock lock(mu_);
  return day_;
}

std::uint64_t StatsCollector::last_save() const {
  MutexLock lock(mu_);
  return last_save_;
}

}  // namespace solvenby
