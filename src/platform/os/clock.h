/// The local wall clock and the user's time-separator setting.
///
/// NowLocal() reads the clock once and returns every field of that one moment
/// in the local time zone, so a caller never mixes two readings.
/// UserTimeSeparatorSetting() returns the locale's time-separator text, or
/// nothing where the system has no such setting or it cannot be read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

/// A local date and time as a calendar shows it.
struct LocalTime {
  int year = 0;         // for instance 2017
  int month = 0;        // 1 to 12
  int day = 0;          // 1 to 31
  int hour = 0;         // 0 to 23
  int minute = 0;       // 0 to 59
  int second = 0;       // 0 to 59 (60 in a leap second)
  int millisecond = 0;  // 0 to 999
};

/// The current local date and time to the millisecond, from one reading.
LocalTime NowLocal();

/// The current time in whole seconds since 1970-01-01 00:00 UTC, for moments
/// that are kept in a file and shown to the user later.
int64_t NowUtcSeconds();

/// The local date and time (millisecond 0) of `utc_seconds`; UTC when the
/// system has no zone data for that moment.
LocalTime LocalTimeAt(int64_t utc_seconds);

/// The user's time-separator setting as UTF-8 text; nothing when the system
/// keeps no such setting or it cannot be read.
std::optional<std::string> UserTimeSeparatorSetting();

}  // namespace platform
