/// The command line's two information requests: the usage text (-h, --help)
/// and the version (-V, --version).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "velmor/home_directory.h"

namespace velmor {

/// True for exactly "-h", "--help", "-V" and "--version".
bool IsInformationOption(std::string_view argument);

/// When the first argument is an information option and names no existing
/// file, writes the usage text or the version to standard output and returns
/// true; the run then ends with exit code 0, having touched no file and no
/// network. Returns false, having written nothing, for any other command line.
bool AnswerInformationRequest(const std::vector<std::string>& arguments,
                              const HomeDirectory& home);

/// The state file and its lock file in the home directory.
inline constexpr char kStateFileName[] = "velmor.state";
inline constexpr char kStateLockFileName[] = "velmor.state.lock";

/// True when the first argument is "--status" and names no existing file.
bool IsStatusRequest(const std::vector<std::string>& arguments);

/// `velmor --status [CONFIGURATION-FILE]`: one line per configured host from
/// velmor.state, read without writing any file or touching the network.
/// Returns the exit code: 0, or 9 when the configuration file named does not
/// exist or the state file cannot be read (standard error says why).
int ShowStatus(const std::vector<std::string>& arguments, const HomeDirectory& home);

}  // namespace velmor
