/*
 * Exercises the label rules, sketches and day file bytes purely in memory, and the pruning and
 * collector behaviour in a temporary folder created for each test. The collector is handed its
 * clock as `now`, so day changes and the 600 s save interval are reached by arithmetic instead of
 * waiting. Sketch contents are compared with earlier copies or with an empty sketch, never with
 * expected register values.
 */
#include "netstats/netstats.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include "common/testing/temp_template.h"

namespace solvenby {
namespace {

// The byte n repeated sixteen times: equal arguments give the same reporter, so results repeat
// from run to run.
StatsId id_of(std::uint8_t n) {
  StatsId id{};
  id.fill(n);
  return id;
}

TEST(NetStats, CountryCodes) {
  struct Case {
    std::optional<std::string> in;
    const char* want;
  };
  const Case cases[] = {{"de", "DE"},  {"Us", "US"},         {"d1", "??"},
                        {"DEU", "??"}, {std::nullopt, "??"}, {"", "??"}};
  for (const Case& c : cases) EXPECT_EQ(netstats::country_code(c.in), c.want) << c.in.value_or("-");
}

TEST(NetStats, VersionLabels) {
  const char* labels[] = {"0.2.4", "10.0.123", "999.999.999"};
  const char* others[] = {"0.2",      "0.2.4.1", "0.2.x", "100.0.0.1", "0..4",
                          "1000.0.0", "",        ".1.2",  "1.2."};
  for (const char* l : labels) EXPECT_EQ(netstats::version_label(as_bytes(l)), l);
  for (const char* o : others) EXPECT_EQ(netstats::version_label(as_bytes(o)), "other") << o;
  // The release arrives as raw bytes, and 0xff can never occur in valid UTF-8.
  const std::uint8_t bad_utf8[] = {'1', '.', '2', '.', 0xff};
  EXPECT_EQ(netstats::version_label(bad_utf8), "other");
}

TEST(NetStats, SameIdentifierTwiceCountsTwoReportsButOneInEverySketch) {
  DailyNetStats s = DailyNetStats::new_day(5);
  s.record_peer(id_of(1), "DE", "0.2.4");
  // Copied after the first report, so the comparisons below show that the second one raised only
  // the counter.
  const DailyNetStats once = s;
  s.record_peer(id_of(1), "DE", "0.2.4");
  EXPECT_EQ(s.reports, 2u);
  EXPECT_EQ(s.reporters, once.reporters);
  EXPECT_EQ(s.countries, once.countries);
  EXPECT_EQ(s.versions, once.versions);
  // One item selects one register, so exactly one may be non-zero. Its rank is bounded by the 64 -
  // 12 = 52 remaining bits plus one, which gives 53.
  int set = 0;
  for (std::uint8_t r : s.reporters.registers) {
    if (r == 0) continue;
    ++set;
    EXPECT_LE(r, 53);
  }
  EXPECT_EQ(set, 1);
}

TEST(NetStats, CountryAndVersionMapsAreBounded) {
  DailyNetStats s = DailyNetStats::new_day(1);
  for (int i = 0; i < 300; ++i) {
    const std::string country{static_cast<char>('A' + i / 26 % 26),
                              static_cast<char>('A' + i % 26)};
    s.record_peer(id_of(static_cast<std::uint8_t>(i)), i == 0 ? "??" : country, "0.0.1");
  }
  ASSERT_EQ(s.countries.size(), 300u);
  s.record_peer(id_of(7), "ZZ", "0.0.1");
  EXPECT_FALSE(s.countries.contains("ZZ"));
  EXPECT_EQ(s.countries.size(), 300u);  // "??" was already among them

  // "0.0.1" is already known from the loop above, so 63 of these 70 labels fill the map to 64 and
  // the last seven fall to "other".
  for (int i = 0; i < 70; ++i) s.record_version(id_of(1), "1.0." + std::to_string(i));
  EXPECT_EQ(s.versions.size(), 65u);  // 64 labels plus "other"
  EXPECT_TRUE(s.versions.contains("other"));
}

TEST(NetStats, DayFileLayout) {
  DailyNetStats s = DailyNetStats::new_day(19876);
  s.record_peer(id_of(1), "DE", "0.2.4");
  s.record_connection(id_of(2), "other");
  const Bytes b = s.encode();
  // Tag, name length, format version and precision take one byte each before the registers: 4,100
  // bytes, to which a named section adds its name.
  const std::size_t section = 1 + 1 + 1 + 1 + kHllRegisters;
  // The 20-byte header holds the magic, the day and the section count; the last 10 bytes are the
  // report counter's tag, name length and 8-byte value. The total is 20 + 6 * 4,100 + 12 name
  // bytes + 10 = 24,642.
  ASSERT_EQ(b.size(), 8 + 8 + 4 + 3 * section + (section + 2) + (section + 5) + (section + 5) + 10);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 8), "SLVBNS1\n");
  // The day is little-endian: 19,876 is 77 * 256 + 164, stored as 164 then 77.
  EXPECT_EQ(b[8] | b[9] << 8, 19876);
  EXPECT_EQ(b[16], 4 + 1 + 2);  // three sketches and the counter, one country, two versions
  EXPECT_EQ(b[20], 0);
  EXPECT_EQ(b[20 + section], 3);
  EXPECT_EQ(b[20 + 2 * section], 4);
  // The country section follows the three unnamed sketches. Its two-letter name pushes the format
  // version to offset 4 and the precision to offset 5.
  EXPECT_EQ(b[20 + 3 * section], 1);
  EXPECT_EQ(b[20 + 3 * section + 1], 2);
  EXPECT_EQ(b[20 + 3 * section + 4], 1);   // format version
  EXPECT_EQ(b[20 + 3 * section + 5], 12);  // precision
  const std::size_t tail = b.size() - 10;
  EXPECT_EQ(b[tail], 5);
  EXPECT_EQ(b[tail + 1], 0);
  EXPECT_EQ(b[tail + 2], 2);  // reports
}

// Gives each test its own folder, removed again with its contents in TearDown.
class CollectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the template with the name it chose, so the string must be writable, and
    // dir_ is taken from it only afterwards.
    std::string tmpl = solvenby::test_folders::temp_template("netstats-test-");
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  void touch(const std::string& name) { std::ofstream(dir_ / name) << "x"; }
  bool has(const std::string& name) const { return std::filesystem::exists(dir_ / name); }
  std::filesystem::path dir_;
};

TEST_F(CollectorTest, PrunesOnlyDayFilesBeforeYesterday) {
  // With today as 100, day 99 is the oldest kept. "+12" is accepted as day 12 and deleted, whereas
  // the twenty-digit number does not fit in 64 bits and its file stays.
  for (const char* n : {"day-10.counts", "day-+12.counts", "day-98.counts", "day-99.counts",
                        "day-100.counts", "day-.counts", "day-12x.counts", "day-12.counts.bak",
                        "day-99999999999999999999.counts", "other"})
    touch(n);
  netstats::prune_day_files(dir_, 100);
  EXPECT_FALSE(has("day-10.counts"));
  EXPECT_FALSE(has("day-+12.counts"));
  EXPECT_FALSE(has("day-98.counts"));
  for (const char* n : {"day-99.counts", "day-100.counts", "day-.counts", "day-12x.counts",
                        "day-12.counts.bak", "day-99999999999999999999.counts", "other"})
    EXPECT_TRUE(has(n)) << n;
}

TEST_F(CollectorTest, ReportsSaveRollOverAndListedAddressesCountApart) {
  const IpAddress listed = IpAddress::v4(9, 9, 9, 9);
  const std::uint64_t day = 20'000;
  const std::uint64_t t = day * kSecsPerDay + 100;
  StatsCollector c(
      dir_,
      [](const IpAddress& ip) -> std::optional<std::string> {
        // Only addresses starting with 1 have a country, given in lower case so that the "DE"
        // expected below also proves the conversion.
        return ip.bytes[0] == 1 ? std::optional<std::string>("de") : std::nullopt;
      },
      std::set<IpAddress>{listed}, t);
  c.handle_report(IpAddress::v4(1, 1, 1, 1), id_of(1), as_bytes("0.2.4"), t);
  EXPECT_TRUE(has(netstats::day_file_name(day)));
  EXPECT_EQ(c.last_save(), t);
  // Its release "junk" becomes "other", and no country is recorded, so the country map keeps its
  // single entry.
  c.handle_report(listed, id_of(2), as_bytes("junk"), t + 10);
  c.record_reachable(listed, id_of(2), t + 10);  // never for a listed address
  EXPECT_EQ(c.snapshot().reachable, HllSketch{});
  c.record_reachable(IpAddress::v4(1, 1, 1, 1), id_of(1), t + 20);
  DailyNetStats s = c.snapshot();
  EXPECT_EQ(s.reports, 2u);
  EXPECT_EQ(s.countries.size(), 1u);
  EXPECT_TRUE(s.countries.contains("DE"));
  EXPECT_TRUE(s.versions.contains("other"));
  EXPECT_NE(s.listed_reporters, HllSketch{});
  EXPECT_NE(s.reachable, HllSketch{});
  EXPECT_EQ(c.last_save(), t);  // under 600 s: no rewrite

  // Reachability after midnight, before any report of the new day, is dropped.
  const std::uint64_t next = (day + 1) * kSecsPerDay;
  // The collector still holds the statistics of `day` here, because only a report starts a new
  // day; the call below carries a time in day + 1.
  const HllSketch before = c.snapshot().reachable;
  c.record_reachable(IpAddress::v4(1, 1, 1, 2), id_of(3), next + 1);
  EXPECT_EQ(c.snapshot().reachable, before);

  // Two days later: the old day is written and then pruned at once.
  c.handle_report(IpAddress::v4(2, 2, 2, 2), id_of(4), as_bytes("0.2.4"), next + 2 * kSecsPerDay);
  EXPECT_FALSE(has(netstats::day_file_name(day)));
  EXPECT_TRUE(has(netstats::day_file_name(day + 3)));
  EXPECT_EQ(c.snapshot().day, day + 3);
  EXPECT_EQ(c.snapshot().reports, 1u);
}

TEST_F(CollectorTest, AFailedSaveIsTriedAgainWithTheNextReport) {
  const std::uint64_t t = 30'000 * kSecsPerDay;
  StatsCollector c(dir_ / "missing", nullptr, std::nullopt, t);
  c.handle_report(IpAddress::v4(1, 1, 1, 1), id_of(1), as_bytes("0.2.4"), t);
  EXPECT_EQ(c.last_save(), 0u);
  std::filesystem::create_directory(dir_ / "missing");
  c.handle_report(IpAddress::v4(1, 1, 1, 1), id_of(2), as_bytes("0.2.4"), t + 1);
  EXPECT_EQ(c.last_save(), t + 1);
  EXPECT_EQ(c.snapshot().countries.begin()->first, "??");
}

}  // namespace
}  // namespace solvenby
