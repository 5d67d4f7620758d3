/// The run log: a time-stamped copy of every reported line, appended to a file.
#pragma once

#include <string>

namespace u_tools {

/// Appends "dd.mm.yyyy hh:nn:ss,zzz: " + `line_text` + CR LF to the file at
/// `log_path`, creating it when missing. Opens, writes and closes the file in
/// this one call. Raises EInOutError.
void AppendLogLine(const std::string& log_path, const std::string& line_text);

}  // namespace u_tools
