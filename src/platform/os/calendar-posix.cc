// Local calendar time on POSIX: localtime_r with TZ and the system's zone data.
#include <time.h>

#include <chrono>

#include "platform/os/calendar.h"

namespace platform {

int64_t NowUtcSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

LocalTime LocalTimeAt(int64_t utc_seconds) {
  const time_t moment = static_cast<time_t>(utc_seconds);
  tzset();
  tm broken_down{};
  if (localtime_r(&moment, &broken_down) == nullptr) gmtime_r(&moment, &broken_down);
  LocalTime local;
  local.year = broken_down.tm_year + 1900;
  local.month = broken_down.tm_mon + 1;
  local.day = broken_down.tm_mday;
  local.hour = broken_down.tm_hour;
  local.minute = broken_down.tm_min;
  local.second = broken_down.tm_sec;
  return local;
}

}  // namespace platform
