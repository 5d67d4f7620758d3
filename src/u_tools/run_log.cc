#include "u_tools/run_log.h"

#include "platform/os/io_error.h"
#include "platform/limits.h"
#include "platform/os/log_file.h"
#include "platform/text_encoding.h"

namespace u_tools {
namespace {

// Characters of UTF-8 text: every octet that does not continue a sequence.
size_t CountCharacters(std::string_view text) {
  size_t count = 0;
  for (char octet : text) {
    if ((static_cast<unsigned char>(octet) & 0xC0) != 0x80) ++count;
  }
  return count;
}

// The locale is asked once per run; the stamp's separator never changes
// within a run.
const std::string& RunTimeSeparator() {
  static const std::string separator =
      TimeSeparatorFromSetting(platform::UserTimeSeparatorSetting());
  return separator;
}

}  // namespace

std::string TimeSeparatorFromSetting(const std::optional<std::string>& setting) {
  if (!setting) return ":";
  if (CountCharacters(*setting) > 1) return ":";
  return *setting;
}

std::string FormatLogTimestamp(const platform::LocalTime& time,
                               std::string_view time_separator) {
  using platform::ZeroPadded;
  std::string stamp = ZeroPadded(time.day, 2);
  stamp += '.';
  stamp += ZeroPadded(time.month, 2);
  stamp += '.';
  stamp += ZeroPadded(time.year, 4);
  stamp += ' ';
  stamp += ZeroPadded(time.hour, 2);
  stamp += time_separator;
  stamp += ZeroPadded(time.minute, 2);
  stamp += time_separator;
  stamp += ZeroPadded(time.second, 2);
  stamp += ',';
  stamp += ZeroPadded(time.millisecond, 3);
  return stamp;
}

std::string FormatLogLine(const platform::LocalTime& time, std::string_view time_separator,
                          std::string_view line_text) {
  std::string line = FormatLogTimestamp(time, time_separator);
  line += ": ";
  line += line_text;
  line += "\r\n";
  return line;
}

void AppendLogLineAt(const platform::FileLocation& log_file, const std::string& line_text,
                     const platform::LocalTime& now, std::string_view time_separator) {
  if (CountCharacters(log_file.path) > platform::limits::kLogMaxPathLength) {
    throw platform::InOutError(platform::io_error::kPathNotFound);
  }
  platform::AppendLockedLine(log_file,
                             platform::EncodeForLog(FormatLogLine(now, time_separator, line_text)));
}

void AppendLogLine(const platform::FileLocation& log_file, const std::string& line_text) {
  AppendLogLineAt(log_file, line_text, platform::NowLocal(), RunTimeSeparator());
}

}  // namespace u_tools
