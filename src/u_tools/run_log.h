/// The run log: a time-stamped copy of every reported line, appended to a file.
///
/// Each line is "dd.mm.yyyy hh:nn:ss,zzz", ": ", the text unchanged and CR LF,
/// with the user's time separator in place of each ":" of the stamp. The
/// formatting functions are pure; the Append functions raise EInOutError.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/os/clock.h"
#include "platform/os/files.h"

namespace u_tools {

/// Appends "dd.mm.yyyy hh:nn:ss,zzz: " + `line_text` + CR LF to the file at
/// `log_file` (a path, or a name in an open directory), creating it when
/// missing. Opens, writes and closes the file in
/// this one call. Raises EInOutError.
void AppendLogLine(const platform::FileLocation& log_file, const std::string& line_text);

/// AppendLogLine with the moment and the time separator given instead of read
/// from the clock and the locale. A log whose path is longer than 259
/// characters is refused with error 3 before the file is touched.
void AppendLogLineAt(const platform::FileLocation& log_file, const std::string& line_text,
                     const platform::LocalTime& now, std::string_view time_separator);

/// The time separator (UTF-8 text) for a locale setting: the setting itself
/// when it is a single character, whatever its length in octets; "" (none)
/// when it is empty; a colon when it is longer or missing.
std::string TimeSeparatorFromSetting(const std::optional<std::string>& setting);

/// "dd.mm.yyyy hh:nn:ss,zzz" for `time`: every field zero-padded to its width,
/// the hour on the 24-hour clock, each ":" replaced by `time_separator`, which
/// may be empty.
std::string FormatLogTimestamp(const platform::LocalTime& time,
                               std::string_view time_separator);

/// The bytes of one log line: the stamp, ": ", `line_text` exactly as given
/// (carriage returns and line breaks included), then CR LF.
std::string FormatLogLine(const platform::LocalTime& time, std::string_view time_separator,
                          std::string_view line_text);

}  // namespace u_tools
