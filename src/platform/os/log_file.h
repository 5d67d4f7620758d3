/// Appending to a log file with write access for this process alone.
///
/// AppendLockedLine() opens the file at `path` for appending (creating it when
/// missing; on POSIX systems a new file gets mode 0600, whatever the umask,
/// and an existing one keeps its mode), takes write access for this process
/// alone without waiting, adds `bytes` after the file's last byte in one
/// piece, and closes the file again before it returns; nothing stays open
/// between calls. An existing file's content is never rewritten. Every
/// failure raises Error(kind::kInOut, ...) chosen by the Windows error number
/// (platform/io_error.h): 3 for a path whose directory is missing, 5 for a
/// read-only file or a directory, 32 when another process holds the file, 112
/// for a full disk. The file is released on every path, also after a failed
/// write or close.
#pragma once

#include <string>
#include <string_view>

#include "platform/os/files.h"

namespace platform {

/// `path` is a path or a file in an open directory (Directory::File).
void AppendLockedLine(const FileLocation& path, std::string_view bytes);

/// `text` (UTF-8) in the log file's encoding: on Windows the system's ANSI
/// code page as it was at program start, a character it cannot hold becoming
/// its best-fit or default character; elsewhere the UTF-8 text unchanged.
std::string EncodeForLog(std::string_view text);

}  // namespace platform
