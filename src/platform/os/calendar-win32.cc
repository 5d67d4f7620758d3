// Local calendar time on Windows: the moment as a FILETIME, turned into the
// local time of the system's time-zone setting.
#include <windows.h>

#include <chrono>

#include "platform/os/calendar.h"

namespace platform {

namespace {

// FILETIME counts 100-nanosecond steps from 1601-01-01 00:00 UTC.
constexpr int64_t kFileTimeStepsPerSecond = 10000000;
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;

}  // namespace

int64_t NowUtcSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

LocalTime LocalTimeAt(int64_t utc_seconds) {
  const uint64_t steps =
      static_cast<uint64_t>(utc_seconds + kSecondsFrom1601To1970) * kFileTimeStepsPerSecond;
  FILETIME file_time{};
  file_time.dwLowDateTime = static_cast<DWORD>(steps & 0xffffffffu);
  file_time.dwHighDateTime = static_cast<DWORD>(steps >> 32);
  SYSTEMTIME utc{};
  SYSTEMTIME local_time{};
  LocalTime local;
  if (!FileTimeToSystemTime(&file_time, &utc)) return local;
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local_time)) local_time = utc;
  local.year = local_time.wYear;
  local.month = local_time.wMonth;
  local.day = local_time.wDay;
  local.hour = local_time.wHour;
  local.minute = local_time.wMinute;
  local.second = local_time.wSecond;
  return local;
}

}  // namespace platform
