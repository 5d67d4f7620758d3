/// Who owns a file and as whom the process runs, by name: for a line that
/// tells an administrator why the account cannot read a file and how to hand
/// it over.
#pragma once

#include <optional>
#include <string>

#include "platform/os/files.h"

namespace platform {

struct FileOwners {
  // Names from the user and group databases; a number without an entry
  // shows as "user 4242", "group 4242".
  std::string file_user;
  std::string file_group;
  std::string process_user;   // the effective user
  std::string process_group;  // the effective group
};

/// The owners of `file` (a symbolic link followed) and of the process.
/// Nothing on systems whose files have no such owner (Windows) and when the
/// file cannot be looked at.
std::optional<FileOwners> OwnersOf(const FileLocation& file);

}  // namespace platform
