// The UTC calendar date and time of a Unix time: whole days since
// 1970-01-01 turned into a proleptic Gregorian year, month and day, and the
// remainder into hours, minutes and seconds. No time zone other than UTC,
// no leap seconds. Pure; safe on any thread.
#pragma once

#include <cstdint>

namespace solvenby {

struct UtcDateTime {
  std::uint64_t year = 1970;
  unsigned month = 1;   // 1..12
  unsigned day = 1;     // 1..31
  unsigned hour = 0;    // 0..23
  unsigned minute = 0;  // 0..59
  unsigned second = 0;  // 0..59
  bool operator==(const UtcDateTime&) const = default;
};

// Every u64 time has its date (the year then runs past 584 billion).
UtcDateTime utc_date_time(std::uint64_t unix_seconds);

}  // namespace solvenby
