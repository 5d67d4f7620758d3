/// The process: its command line, its environment, and as whom it keeps its
/// files.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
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

/// A program to start and wait for (RunProgram).
struct ProgramStart {
  std::string path;                    // the program's file, never looked up in PATH
  std::vector<std::string> arguments;  // after the program's name
  /// Set on top of this process's own environment (a name given here
  /// replaces the inherited value).
  std::vector<std::pair<std::string, std::string>> environment;
  std::chrono::milliseconds time_limit{10000};
};

/// How a program that RunProgram started ended.
struct ProgramEnd {
  enum class Outcome {
    kExited,      // exit_code holds its code
    kKilled,      // it outlived its time limit and was killed with everything it started
    kStopped,     // the run was asked to stop (RunStopRequested): killed likewise
    kNotStarted,  // reason says why (missing, not executable, ...)
  };
  Outcome outcome = Outcome::kNotStarted;
  /// The exit code; on POSIX a program ended by a signal reads as 128 + the
  /// signal's number.
  int exit_code = 0;
  std::string reason;  // English, for kNotStarted
};

/// Starts the program directly (no shell reads the arguments) with no
/// standard input and its standard output and error on this process's
/// standard error, and waits until it ends, its time limit passes (never
/// beyond the run's deadline, see run_end.h) or the run is asked to stop.
/// Then it is killed with every process it started: on POSIX it runs as
/// the leader of a process group of its own, which gets SIGKILL; on Windows
/// it runs in a job object, which is terminated. Raises nothing.
ProgramEnd RunProgram(const ProgramStart& start);

}  // namespace platform
