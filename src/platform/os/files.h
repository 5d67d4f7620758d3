/// The file operations that the run driver and the configuration need.
#pragma once

#include <optional>
#include <string>

namespace platform {

/// The directory of the running program's own file, ending in the path
/// separator ("/opt/velmor/").
std::string ProgramDirectory();

/// Why `path` cannot hold the program's files, as a short English reason
/// ("No such file or directory", "Not a directory"), or nothing when it names
/// an existing directory (symbolic links followed).
std::optional<std::string> DirectoryUnusableReason(const std::string& path);

/// `directory` ending in the path separator, so that a file name can be
/// appended to it.
std::string WithTrailingSeparator(std::string directory);

/// True when `path` names an existing regular file (symbolic links followed).
bool IsExistingFile(const std::string& path);

/// Why `path` cannot be read as a regular file, in the system's words ("No
/// such file or directory", "Permission denied", "Is a directory"), or
/// nothing when it can be opened for reading.
std::optional<std::string> ReadFailureReason(const std::string& path);

/// The whole content of a file, or nothing when it is missing or unreadable.
/// Reads at most `max_bytes`; a larger file reads as unreadable.
std::optional<std::string> ReadWholeFile(const std::string& path, size_t max_bytes);

/// Replaces the content of the file at `path` by `content`, or creates the
/// file. As a rule the replacement is atomic: a temporary file in the same
/// directory is written, flushed to disk and renamed over the original, with
/// the original's owner, group and permission bits (mode 0600, owner-only, for
/// a new file), so a crash or a full disk never leaves a truncated file. Where
/// that cannot keep the file as it is (the directory may not be written, or
/// the temporary file cannot be given the original's owner and group because
/// this process is not root) the file is rewritten in place instead: owner,
/// group and mode stay, but a crash during the write can leave a mix of old
/// and new text. A symbolic link is kept and the file it names is written. A
/// file that this process may not write (access() refuses, or no write bit is
/// set for anyone, which also holds for root) is never written, nor is
/// anything but a regular file. Raises Error(kind::kIniFile, "Unable to write
/// to <path>: <reason>") when the write cannot be carried out; after a failed
/// atomic replacement the original stays byte for byte as it was and the
/// temporary file is removed.
void WriteWholeFile(const std::string& path, const std::string& content);

/// Why WriteWholeFile(path, ...) would be refused before it writes anything,
/// in the words its error would use, or nothing when nothing stands in its
/// way that can be seen without writing: the file is no regular file or may
/// not be written (as above), or, for a new file, its directory is missing or
/// may not be written. Touches no file; a dry run asks it in place of writing.
std::optional<std::string> WriteRefusalReason(const std::string& path);

}  // namespace platform
