// The UTC calendar: known dates around leap days and year ends, agreement
// with the C library's gmtime_r over four centuries, and the largest time.
#include <gtest/gtest.h>

#include <ctime>

#include "common/utc_calendar.h"

namespace solvenby {
namespace {

TEST(UtcCalendarTest, KnownTimesGiveTheirDates) {
  const std::pair<std::uint64_t, UtcDateTime> cases[] = {
      {0, {1970, 1, 1, 0, 0, 0}},
      {946684799, {1999, 12, 31, 23, 59, 59}},
      {951782400, {2000, 2, 29, 0, 0, 0}},     // 2000 is a leap year
      {1709251199, {2024, 2, 29, 23, 59, 59}},
      {4107542399, {2100, 2, 28, 23, 59, 59}},  // 2100 is not
      {4107542400, {2100, 3, 1, 0, 0, 0}},
      {253402300799, {9999, 12, 31, 23, 59, 59}},
  };
  for (const auto& [seconds, want] : cases) EXPECT_EQ(utc_date_time(seconds), want) << seconds;
}

TEST(UtcCalendarTest, AgreesWithTheCLibraryOverFourCenturies) {
  // A stride that is no whole number of days or hours walks every time of
  // day and every day of the month.
  for (std::uint64_t s = 0; s < 12'700'000'000ULL; s += 7'654'321) {
    const std::time_t t = static_cast<std::time_t>(s);
    std::tm tm{};
    ASSERT_NE(gmtime_r(&t, &tm), nullptr);
    const UtcDateTime got = utc_date_time(s);
    ASSERT_EQ(got, (UtcDateTime{static_cast<std::uint64_t>(tm.tm_year) + 1900, static_cast<unsigned>(tm.tm_mon) + 1,
                                static_cast<unsigned>(tm.tm_mday), static_cast<unsigned>(tm.tm_hour),
                                static_cast<unsigned>(tm.tm_min), static_cast<unsigned>(tm.tm_sec)}))
        << s;
  }
}

TEST(UtcCalendarTest, TheLargestTimeHasADate) {
  EXPECT_EQ(utc_date_time(UINT64_MAX), (UtcDateTime{584554051223, 11, 9, 7, 0, 15}));
}

}  // namespace
}  // namespace solvenby
