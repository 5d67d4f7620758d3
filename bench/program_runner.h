/// Runs the program once for a scenario, as a user installs it: a fresh
/// directory holding a copy of the program and, unless the scenario is a
/// fresh configuration, velmor.ini beside it. The run goes through the
/// launcher (fork, exec, wait4), its console output goes to a file that is
/// checked afterwards against the scenario, together with the bed's counts
/// for exactly this run. The directory is removed after the run. The one file
/// that a run leaves for later runs of an installation and that changes
/// nothing of what they do, the state file's key (velmor.state.key), is
/// carried from each run to the next of the same scenario, so that only the
/// first (a warm-up run) pays for making it, as on a real system.
/// Throws std::runtime_error when the directory cannot be prepared.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "bed.h"
#include "launcher.h"
#include "scenario.h"

namespace bench {

struct RunSample {
  LaunchResult launch;
  BedCounts counts;
  std::string problem;  // empty when the run did what the scenario expects
};

struct RunOptions {
  std::vector<std::string> wrapper;    // put before the program, e.g. strace and its options
  std::vector<std::string> extra_env;  // NAME=value, replacing entries of the same name
  std::vector<std::string> unset_env;  // NAMEs left out
};

class ProgramRunner {
 public:
  ProgramRunner(Launcher& launcher, Bed& bed, const std::string& program_path, std::string work_dir,
                std::vector<std::string> env);

  RunSample Run(const Scenario& scenario, const RunOptions& options = {});

 private:
  std::string MakeRunDirectory(const Scenario& scenario);
  std::vector<std::string> Environment(const RunOptions& options) const;
  std::string Check(const Scenario& scenario, const RunSample& sample,
                    const std::string& output) const;

  Launcher& launcher_;
  Bed& bed_;
  std::string program_bytes_;
  std::map<std::string, std::string> carried_keys_;  // by scenario name
  std::string work_dir_;
  std::vector<std::string> env_;
};

/// Where the checks that watch a run's system calls expect strace.
inline constexpr char kStrace[] = "/usr/bin/strace";

struct StracedRun {
  std::string problem;             // from the run's own checks
  std::vector<std::string> lines;  // what strace wrote, one call a line
};

/// Runs `scenario` under `strace -f -qq -e trace=<calls>`, its output going to
/// `trace_file`, which is removed afterwards; `options` may add environment.
StracedRun RunUnderStrace(ProgramRunner& runner, const Scenario& scenario, RunOptions options,
                          const std::string& calls, const std::string& trace_file);

/// The size in octets of `program` once stripped (strip -o, into `work_dir`);
/// 0 when strip is missing or fails.
int64_t StrippedSize(const std::string& program, const std::string& work_dir);

/// The whole file, or "" when it cannot be read.
std::string ReadFile(const std::string& path);
/// Writes `data` to a new file with `mode`; throws std::runtime_error.
void WriteNewFile(const std::string& path, const std::string& data, unsigned mode);

}  // namespace bench
