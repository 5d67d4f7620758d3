/// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and
/// back (the algorithms of H. Hinnant's "chrono-compatible low-level date
/// algorithms"). Pure; exact for every date whose day count fits an int64_t
/// with room to spare.
#pragma once

#include <cstdint>

namespace platform {

/// A date: year, month 1 to 12 and day of the month 1 to 31.
struct CivilDate {
  int64_t year = 1970;
  int64_t month = 1;
  int64_t day = 1;
  bool operator==(const CivilDate&) const = default;
};

/// The days from 1970-01-01 to `date` (negative before it). A day past the
/// month's end counts on into the next month.
int64_t DaysFromCivil(const CivilDate& date);

/// The date `days` after 1970-01-01.
CivilDate CivilFromDays(int64_t days);

}  // namespace platform
