/*
 * Splits a Unix time into whole days and a rest, then works out the date and the time of day in
 * integer arithmetic.
 */
#include "common/utc_calendar.h"

namespace solvenby {

UtcDateTime utc_date_time(std::uint64_t unix_seconds) {
  // Days to civil date by 400-year eras starting on 1 March 0000.
  const std::uint64_t days = unix_seconds / 86400;
  const std::uint64_t rest = unix_seconds % 86400;
  // 719468 days lie between 0000-03-01 and 1970-01-01. Years that start in March have their leap
  // day last.
  const std::uint64_t z = days + 719468;
  const std::uint64_t era = z / 146097;
  const std::uint64_t doe = z - era * 146097;
  const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::uint64_t mp = (5 * doy + 2) / 153;
  UtcDateTime t;
  t.day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the March-based year before. For time 0, doy is 306 and mp is
  // 10, giving 1 January, and 1969 becomes 1970.
  t.year = yoe + era * 400 + (t.month <= 2 ? 1 : 0);
  t.hour = static_cast<unsigned>(rest / 3600);
  t.minute = static_cast<unsigned>(rest % 3600 / 60);
  t.second = static_cast<unsigned>(rest % 60);
  return t;
}

}  // namespace solvenby
