// The clock on POSIX: the real-time clock read once and broken down in the
// local time zone (TZ and the system's zone data).
#include <time.h>

#include "platform/os/clock.h"

namespace platform {

namespace {

// The local calendar time of `moment`, seconds since 1970 UTC.
LocalTime LocalTimeOf(time_t moment) {
  tzset();
  tm broken_down{};
  if (localtime_r(&moment, &broken_down) == nullptr) {
    // No usable zone data for this moment: UTC is the best time we have.
    gmtime_r(&moment, &broken_down);
  }
  LocalTime local;
  local.year = broken_down.tm_year + 1900;
  local.month = broken_down.tm_mon + 1;
  local.day = broken_down.tm_mday;
  local.hour = broken_down.tm_hour;
  local.minute = broken_down.tm_min;
  local.second = broken_down.tm_sec;
  return local;
}

}  // namespace

LocalTime NowLocal() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  LocalTime local = LocalTimeOf(now.tv_sec);
  local.millisecond = static_cast<int>(now.tv_nsec / 1000000);
  return local;
}

LocalTime LocalTimeAt(int64_t utc_seconds) { return LocalTimeOf(static_cast<time_t>(utc_seconds)); }

// POSIX locales carry no time separator of their own; the time formats of
// LC_TIME are whole patterns. Callers fall back to their default.
std::optional<std::string> UserTimeSeparatorSetting() { return std::nullopt; }

}  // namespace platform
