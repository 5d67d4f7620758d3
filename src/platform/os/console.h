/// The console: one text line at a time, on standard output.
#pragma once

#include <string_view>

namespace platform {

/// How serious a line is, for a log that sorts lines by it: on POSIX, the
/// systemd journal, when standard output or error is its stream (the
/// environment's JOURNAL_STREAM names it). The numbers are syslog's; what the
/// line says is the same at every priority.
enum class LinePriority { kError = 3, kWarning = 4, kInfo = 6 };

/// Prepares the process for console output once at start: a closed pipe on
/// standard output then fails a write instead of ending the process.
void PrepareConsole();

/// Writes `text` (UTF-8) and the platform's line end to standard output and
/// hands the line to the system at once. Raises Error(kind::kInOut, ...) when
/// the write fails, for instance on a closed pipe; it never kills the process.
/// On the journal's stream the line carries the priority's prefix ("<4>"),
/// which the journal takes off; a terminal, a pipe or a file never gets one.
void WriteConsoleLine(std::string_view text, LinePriority priority = LinePriority::kInfo);

/// Writes `text` and a line end to standard error, ignoring every failure;
/// as a warning there (a diagnostic), or at `priority`.
void WriteErrorLine(std::string_view text) noexcept;
void WriteErrorLine(std::string_view text, LinePriority priority) noexcept;

/// WriteErrorLine at info priority, for the trace of --verbose.
void WriteTraceLine(std::string_view text) noexcept;

}  // namespace platform
