/// How a FileLocation reaches the system calls that take a directory
/// descriptor and a name (openat, fstatat and the like) on POSIX systems.
#pragma once

#include <fcntl.h>

#include <string>

#include "platform/os/files.h"

namespace platform::posix {

/// As many links as the system follows in one path.
inline constexpr int kMaxLinksFollowed = 40;

/// The directory that `file` is looked up in: its open directory, or the
/// current directory for a path.
inline int LookupDirectory(const FileLocation& file) {
  return file.directory >= 0 ? file.directory : AT_FDCWD;
}

/// What is looked up there: the bare name, or the whole path.
inline const std::string& LookupName(const FileLocation& file) {
  return file.directory >= 0 ? file.name : file.path;
}

}  // namespace platform::posix
