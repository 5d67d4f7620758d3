// The clock on Windows: the local time as the system keeps it, and the time
// separator of the user's default locale.
#include <windows.h>

#include "platform/os/clock.h"
#include "platform/os/windows-win32.h"

namespace platform {

namespace {

// FILETIME counts 100-nanosecond steps from 1601-01-01 00:00 UTC.
constexpr int64_t kFileTimeStepsPerSecond = 10000000;
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;

LocalTime LocalTimeOf(const SYSTEMTIME& time) {
  LocalTime local;
  local.year = time.wYear;
  local.month = time.wMonth;
  local.day = time.wDay;
  local.hour = time.wHour;
  local.minute = time.wMinute;
  local.second = time.wSecond;
  local.millisecond = time.wMilliseconds;
  return local;
}

}  // namespace

LocalTime NowLocal() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return LocalTimeOf(now);
}

LocalTime LocalTimeAt(int64_t utc_seconds) {
  const uint64_t steps =
      static_cast<uint64_t>(utc_seconds + kSecondsFrom1601To1970) * kFileTimeStepsPerSecond;
  FILETIME file_time{};
  file_time.dwLowDateTime = static_cast<DWORD>(steps & 0xffffffffu);
  file_time.dwHighDateTime = static_cast<DWORD>(steps >> 32);
  SYSTEMTIME utc{};
  if (!FileTimeToSystemTime(&file_time, &utc)) return LocalTime{};
  SYSTEMTIME local_time{};
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local_time)) local_time = utc;
  local_time.wMilliseconds = 0;
  return LocalTimeOf(local_time);
}

std::optional<std::string> UserTimeSeparatorSetting() {
  // The setting holds at most three characters; the count includes the NUL.
  wchar_t separator[16];
  int length = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_STIME, separator, 16);
  if (length <= 0) return std::nullopt;
  return win32::Utf8FromWide(std::wstring_view(separator, static_cast<size_t>(length - 1)));
}

}  // namespace platform
