/// The command line: `velmor [OPTIONS] [CONFIGURATION-FILE]`, its two
/// information requests, the usage text (-h, --help) and the version (-V,
/// --version), and the report of the state file (--status).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "velmor/home_directory.h"

namespace velmor {

/// The exit code of a command line that cannot be used.
inline constexpr int kExitUsageError = 2;

/// What the command line asks for.
struct CommandLine {
  bool dry_run = false;  // -n, --dry-run
  bool verbose = false;  // -v, --verbose
  bool help = false;     // -h, --help
  bool version = false;  // -V, --version
  bool status = false;   // --status
  std::optional<std::string> forget;  // --forget HOST
  bool list_providers = false;  // --providers
  /// --provider NAME: the built-in profile to show.
  std::optional<std::string> provider_profile;
  /// The argument that names the configuration file, whether or not a file
  /// of that name exists.
  std::optional<std::string> configuration;
  /// Set when the command line cannot be used: the line that names the
  /// argument at fault.
  std::optional<std::string> usage_error;
};

/// Reads the arguments in order. Before the configuration file, the options
/// above count, each given on its own and spelt exactly so, even where a file
/// of that name exists (such a file is named as "./-n"). Any other argument
/// that names an existing file (`is_existing_file`) is the configuration
/// file, whatever it is called. Any other argument that starts with "-" is a
/// usage error, and so is an option after the configuration file (options
/// come first); the
/// first other argument names the configuration file, and those after it are
/// ignored. "--provider" takes the next argument as its NAME, which must be
/// a built-in provider (a usage error otherwise).
CommandLine ReadCommandLine(const std::vector<std::string>& arguments,
                            bool (*is_existing_file)(const std::string&));

/// Writes the usage error and the usage line to standard error.
void ReportUsageError(const CommandLine& command_line);

/// When the command line asks for the usage text, the version, the list of
/// built-in providers (--providers) or one provider's profile (--provider
/// NAME, as a "[Provider:NAME]" section to copy), writes it to
/// standard output and returns true; the run then ends with exit code 0,
/// having touched no file and no network (the version loads the TLS library
/// to name it). Returns false, having written nothing, otherwise.
bool AnswerInformationRequest(const CommandLine& command_line, const HomeDirectory& home);

/// `--forget HOST` takes the argument after it as the host name, whatever
/// it is; without one it is a usage error.
///
/// `velmor --status [CONFIGURATION-FILE]`: one line per configured host from
/// velmor.state, read without writing any file or touching the network.
/// Returns the exit code: 0, or 9 when the configuration file named does not
/// exist or the state file cannot be read (standard error says why).
int ShowStatus(const CommandLine& command_line, const platform::Directory& home);

}  // namespace velmor
