/// Whether a file descriptor is the systemd journal's stream. systemd names
/// the stream it connects a service's standard output or error to in
/// JOURNAL_STREAM, as "DEVICE:INODE" in decimal; a descriptor that was
/// redirected since (to a file, a pipe) has another device or inode.
#pragma once

#include <string>
#include <string_view>

namespace platform::posix {

/// True when `journal_stream` (the variable's value) is "DEVICE:INODE" and
/// names the file that `descriptor` is open on.
bool IsJournalStream(std::string_view journal_stream, int descriptor);

/// `text` and a line feed, with `prefix` before every line of it (a text
/// that holds line feeds becomes several lines in the journal).
std::string PrefixedLines(std::string_view prefix, std::string_view text);

}  // namespace platform::posix
