/// The withheld hosts that earlier runs have already reported as "held", so
/// that a hold is reported by the first run that withholds the host only. The
/// run keeps them in a small file in its home directory:
///
///   velmor-held 1
///   a.example.org 2026-12-20T18:05:00Z badauth
///
/// one line per host: its name, the time and the status word of the answer
/// that holds it. A new answer (another time) is a new hold. Pure.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

namespace events {

/// The file's name in the home directory.
inline constexpr char kHeldReportsFileName[] = "velmor.held";

/// Bounds of what is read: a larger file, or the lines beyond the count, read
/// as though they were not there (the hold is then reported again).
inline constexpr size_t kHeldReportsMaxBytes = 256 * 1024;
inline constexpr size_t kHeldReportsMaxEntries = 10000;

/// The line that stands for a hold.
std::string HeldReportKey(std::string_view host, std::string_view answer_time,
                          std::string_view answer_word);

/// The lines of `text` after its first line "velmor-held 1"; nothing for any
/// other text. Reads only `text`; at most kHeldReportsMaxEntries lines.
std::set<std::string> ParseHeldReports(std::string_view text);

/// The file's text for `keys`.
std::string FormatHeldReports(const std::set<std::string>& keys);

}  // namespace events
