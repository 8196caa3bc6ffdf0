/*
 * Checks a random 16-byte value that is drawn once per UTC day, held in memory and in a small day
 * file, and reported at most once a day to a given peer. The fixture gives each test its own
 * directory and a counting random source, so a test can tell a newly drawn value from one that was
 * read back. Time is passed in as Unix seconds, so a test reaches the next day by adding to a
 * number.
 */
#include "node/peer/daily_stats.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "chain/testing/temp_dir.h"
#include "common/files.h"

namespace solvenby {
namespace {

using chain_testing::TempDir;

// Hands out consecutive bytes, so the first 16-byte draw is 1 to 16 and the second 17 to 32: two
// draws in one test differ. A failing call is counted too. The counters are mutable because fill
// is const.
class CountingRandom final : public RandomSource {
 public:
  bool fill(std::span<std::uint8_t> out) const override {
    ++calls;
    if (broken) return false;
    for (auto& b : out) b = static_cast<std::uint8_t>(next++);
    return true;
  }
  mutable int calls = 0;
  mutable std::uint8_t next = 1;
  bool broken = false;
};

constexpr std::uint64_t kDay = 20'000;
// One hour into day 20,000, which is second 1,728,003,600. Adding 80,000 gives 83,600 seconds into
// the day, still short of 86,400.
constexpr std::uint64_t kNow = kDay * 86'400 + 3'600;

// Builds the 24-byte file layout by hand: the day as eight bytes, lowest first, then the 16 value
// bytes. Day 20,000 is 0x4E20, so the file starts 20 4E and six zero bytes follow.
Bytes day_file_bytes(std::uint64_t day, std::uint8_t fill) {
  Bytes b;
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(day >> (8 * i)));
  b.insert(b.end(), 16, fill);
  return b;
}

DailyValue filled(std::uint8_t b) {
  DailyValue v;
  v.fill(b);
  return v;
}

class DailyStats : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir_ / "stats-day.dat"; }
  // Dereferences the result unchecked, so the day file has to exist when this is called.
  Bytes read() const { return *files::read_file(file(), 1000); }
  std::size_t files_in_dir() const {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_.path())) ++n;
    return n;
  }

  TempDir dir_;
  CountingRandom random_;
};

TEST_F(DailyStats, NewValueIsStoredAndKeptForTheDay) {
  DailyStatsState s(random_);
  netstats::set_enabled(s, true);
  netstats::set_day_file(s, file());
  auto r = netstats::daily_report(s, kNow);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->version, "0.2.4");
  DailyValue expect;
  for (int i = 0; i < 16; ++i) expect[i] = static_cast<std::uint8_t>(i + 1);
  EXPECT_EQ(r->value, expect);
  Bytes stored = day_file_bytes(kDay, 0);
  std::copy(expect.begin(), expect.end(), stored.begin() + 8);
  EXPECT_EQ(read(), stored);
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  // Only the owner may read or write the file; the mask strips the file type bits from the mode.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(files_in_dir(), 1u);  // no temporary left behind

  // Later the same day: the same value, no new randomness.
  EXPECT_EQ(netstats::daily_report(s, kNow + 80'000), r);
  EXPECT_EQ(random_.calls, 1);

  // A restart the same day reads the file back.
  DailyStatsState again(random_);
  netstats::set_enabled(again, true);
  netstats::set_day_file(again, file());
  EXPECT_EQ(netstats::daily_report(again, kNow + 10), r);
  // Still one draw: the second state began with nothing in memory, so the equal value came from
  // the file.
  EXPECT_EQ(random_.calls, 1);

  // The next day brings a new value.
  auto tomorrow = netstats::daily_report(s, (kDay + 1) * 86'400);
  ASSERT_TRUE(tomorrow);
  EXPECT_NE(tomorrow->value, r->value);
  EXPECT_EQ(random_.calls, 2);
}

// A day file counts only if it is exactly 24 bytes long and carries today's day number. The fill
// byte 7 marks the old content, so a value of sevens would mean that a bad file had been accepted.
TEST_F(DailyStats, UnusableDayFilesAreReplaced) {
  Bytes short_file = day_file_bytes(kDay, 7);
  short_file.pop_back();
  Bytes long_file = day_file_bytes(kDay, 7);
  long_file.push_back(7);
  const std::pair<const char*, Bytes> cases[] = {
      {"23 bytes", short_file},
      {"25 bytes", long_file},
      {"yesterday's", day_file_bytes(kDay - 1, 7)},
  };
  for (const auto& [name, content] : cases) {
    ASSERT_TRUE(files::replace_file(file(), content)) << name;
    DailyStatsState s(random_);
    netstats::set_enabled(s, true);
    netstats::set_day_file(s, file());
    // random_ is shared by all the cases, so each one compares with the count at its own start.
    const int before = random_.calls;
    auto r = netstats::daily_report(s, kNow);
    ASSERT_TRUE(r) << name;
    EXPECT_EQ(random_.calls, before + 1) << name;
    EXPECT_NE(r->value, filled(7)) << name;
    Bytes expect = day_file_bytes(kDay, 0);
    std::copy(r->value.begin(), r->value.end(), expect.begin() + 8);
    EXPECT_EQ(read(), expect) << name;
  }
  // Today's file is taken as it is.
  ASSERT_TRUE(files::replace_file(file(), day_file_bytes(kDay, 9)));
  DailyStatsState s(random_);
  netstats::set_enabled(s, true);
  netstats::set_day_file(s, file());
  auto r = netstats::daily_report(s, kNow);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->value, filled(9));
}

// Statistics that are off must leave nothing on disk: naming the day file while they are off
// deletes an existing one, and so does switching them off later.
TEST_F(DailyStats, OffMeansNoReportAndNoFile) {
  ASSERT_TRUE(files::replace_file(file(), day_file_bytes(kDay, 9)));
  DailyStatsState s(random_);
  netstats::set_day_file(s, file());  // statistics start off
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_FALSE(netstats::daily_report(s, kNow));
  EXPECT_FALSE(netstats::should_report_to(s, PeerStaticKey{}, kNow));

  netstats::set_enabled(s, true);
  auto first = netstats::daily_report(s, kNow);
  ASSERT_TRUE(first);
  EXPECT_TRUE(std::filesystem::exists(file()));
  netstats::set_enabled(s, false);
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_FALSE(netstats::daily_report(s, kNow));

  // Back on the same day: the old value was forgotten.
  netstats::set_enabled(s, true);
  auto second = netstats::daily_report(s, kNow);
  ASSERT_TRUE(second);
  // Deleting the file alone would not be enough: a value still held in memory would come back
  // here.
  EXPECT_NE(second->value, first->value);
}

// A failed draw yields neither a report nor a file, and it is not remembered: the next call on the
// same day tries again and succeeds.
TEST_F(DailyStats, RandomFailureWithholdsTheReport) {
  DailyStatsState s(random_);
  netstats::set_enabled(s, true);
  netstats::set_day_file(s, file());
  random_.broken = true;
  EXPECT_FALSE(netstats::daily_report(s, kNow));
  EXPECT_FALSE(std::filesystem::exists(file()));
  random_.broken = false;
  EXPECT_TRUE(netstats::daily_report(s, kNow));
}

// The parent folder does not exist, so storing fails. The value then lives in memory alone, and
// the single draw shows that the second call reused it.
TEST_F(DailyStats, UnwritableFileStillGivesTheValue) {
  DailyStatsState s(random_);
  netstats::set_enabled(s, true);
  netstats::set_day_file(s, dir_ / "missing-folder" / "stats-day.dat");
  auto r = netstats::daily_report(s, kNow);
  ASSERT_TRUE(r);
  EXPECT_EQ(netstats::daily_report(s, kNow), r);
  EXPECT_EQ(random_.calls, 1);
}

TEST_F(DailyStats, OneReportPerPeerPerDay) {
  DailyStatsState s(random_);
  netstats::set_enabled(s, true);
  PeerStaticKey a{}, b{};
  a[0] = 1;
  b[0] = 2;
  EXPECT_TRUE(netstats::should_report_to(s, a, kNow));
  netstats::note_reported(s, a, kNow);
  EXPECT_FALSE(netstats::should_report_to(s, a, kNow + 1000));
  EXPECT_TRUE(netstats::should_report_to(s, b, kNow));
  netstats::note_reported(s, b, kNow);
  // After midnight (UTC) both are due again.
  const std::uint64_t next = (kDay + 1) * 86'400;
  EXPECT_TRUE(netstats::should_report_to(s, a, next));
  netstats::note_reported(s, a, next);
  EXPECT_FALSE(netstats::should_report_to(s, a, next));
  // Recording the new day's report to a must not mark b as served as well.
  EXPECT_TRUE(netstats::should_report_to(s, b, next));
}

// The node looks for a seed to report to until one peer got today's
// report, and again from the next day on; never with statistics off.
TEST_F(DailyStats, AReportIsPendingUntilAPeerGotTodays) {
  DailyStatsState s(random_);
  EXPECT_FALSE(netstats::report_pending(s, kNow));
  netstats::set_enabled(s, true);
  EXPECT_TRUE(netstats::report_pending(s, kNow));
  PeerStaticKey a{};
  netstats::note_reported(s, a, kNow);
  // One peer is enough here, unlike should_report_to, which answers for each key separately.
  EXPECT_FALSE(netstats::report_pending(s, kNow + 1'000));
  EXPECT_TRUE(netstats::report_pending(s, (kDay + 1) * 86'400));
  netstats::set_enabled(s, false);
  EXPECT_FALSE(netstats::report_pending(s, (kDay + 1) * 86'400));
}

}  // namespace
}  // namespace solvenby
