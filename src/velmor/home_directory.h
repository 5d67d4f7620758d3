/// The home directory: where velmor.ini (the default configuration) and
/// log.txt live. It is the program's own directory unless the build names one
/// (VELMOR_HOME_DIR) or the environment variable VELMOR_HOME does, which wins.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/os/files.h"

namespace velmor {

/// The environment variable that names the home directory.
inline constexpr char kHomeVariable[] = "VELMOR_HOME";

struct HomeDirectory {
  enum class Origin { kProgramDirectory, kBuild, kEnvironment };
  std::string path;  // as named, or the program's directory with its separator
  Origin origin = Origin::kProgramDirectory;
};

/// Chooses the home directory from the value of VELMOR_HOME (nothing when it
/// is not set), the build's default and the program's directory: the first of
/// the three that is not empty.
HomeDirectory ChooseHomeDirectory(const std::optional<std::string>& from_environment,
                                  std::string_view from_build, std::string program_directory);

/// The home directory of this process.
HomeDirectory FindHomeDirectory();

/// Where the home directory comes from, for the usage text and diagnostics:
/// "the program's directory", "set at build time", "from VELMOR_HOME".
std::string DescribeOrigin(HomeDirectory::Origin origin);

/// Opens the home directory once, before any file in it is opened, and
/// prepares the process to keep its files there; every file in the home is
/// then reached through the returned directory (Directory::File), never by
/// the home's path again. A named directory must exist and be a directory,
/// and no directory on the way to it (nor itself) may be writable by others
/// without being sticky; a process running as root takes on the identity of
/// the directory's owner (platform::AdoptOwnerOf), so that a hand run leaves
/// nothing that the owner cannot write later. The program's own directory is
/// used as it is. Returns nothing after writing one line on standard error
/// that names the directory and the reason.
std::optional<platform::Directory> EnterHomeDirectory(const HomeDirectory& home);

}  // namespace velmor
