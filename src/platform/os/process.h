/// The process: its command line, its environment, and as whom it keeps its
/// files.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

class Directory;

/// The arguments after the program's name, as UTF-8 text, exactly as typed.
/// `argc` and `argv` are those of main(); a platform whose main() receives
/// them in another encoding reads the command line from the system instead.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

/// The value of the environment variable `name` as UTF-8, or nothing when it
/// is not set.
std::optional<std::string> EnvironmentVariable(const char* name);

/// Makes every file that the process creates from now on belong to the owner
/// of the open `directory`. On POSIX systems a process running as root takes
/// on the user that owns the directory (read from the open descriptor, so it
/// is the directory that was opened) and that user's own group from the user
/// database, supplementary groups dropped; a directory owned by root leaves
/// the process as it is. An owner without an entry in the user database, or
/// whose group there is 0, is refused. Windows has no such ownership rule,
/// and nothing changes there. Returns nothing on success, otherwise the
/// reason, in English, why the identity could not be changed completely (the
/// process must then not go on).
std::optional<std::string> AdoptOwnerOf(const Directory& directory);

}  // namespace platform
