#include "state_write_check.h"

#include <unistd.h>

namespace bench {

namespace {

// The quoted path that starts at `quote` in an strace line names the state
// file, relative to a directory (renameat, openat with a folder's descriptor)
// or as a full path.
bool NamesStateFile(const std::string& line, size_t quote) {
  const size_t end = line.find('"', quote + 1);
  if (end == std::string::npos) return false;
  const std::string path = line.substr(quote + 1, end - quote - 1);
  return path == "velmor.state" || path.ends_with("/velmor.state");
}

// One write of the state file in an strace line such as
//   4711  renameat(3, ".velmor.state.Ab12", 3, "velmor.state") = 0
//   4711  rename("/tmp/run-x/.velmor.state.Ab12", "/tmp/run-x/velmor.state") = 0
//   4711  openat(3, "velmor.state", O_WRONLY|O_CLOEXEC) = 5
bool IsStateWrite(const std::string& line) {
  if (line.find(" = -1") != std::string::npos) return false;  // the call failed
  if (line.find("rename") != std::string::npos) {
    // The target is the last path of the call.
    const size_t last_quote = line.rfind('"');
    const size_t opening = last_quote == std::string::npos || last_quote == 0
                               ? std::string::npos
                               : line.rfind('"', last_quote - 1);
    return opening != std::string::npos && NamesStateFile(line, opening);
  }
  if (line.find("openat(") != std::string::npos) {
    const size_t quote = line.find('"');
    return quote != std::string::npos && NamesStateFile(line, quote) &&
           (line.find("O_WRONLY") != std::string::npos || line.find("O_RDWR") != std::string::npos);
  }
  return false;
}

}  // namespace

StateWriteCheck::StateWriteCheck(ProgramRunner& runner, std::string work_dir)
    : runner_(runner), work_dir_(std::move(work_dir)) {}

StateWriteCheck::Trace StateWriteCheck::TracedRun(const Scenario& scenario) {
  StracedRun run = RunUnderStrace(runner_, scenario, {}, "rename,renameat,renameat2,openat",
                                  work_dir_ + "/trace-state.txt");
  Trace trace;
  trace.problem = run.problem;
  for (const std::string& line : run.lines) {
    if (IsStateWrite(line)) ++trace.writes;
  }
  return trace;
}

void StateWriteCheck::Print(std::ostream& out) {
  out << "\nState file writes (strace -f -e trace=rename,renameat,renameat2,openat)\n";
  if (access(kStrace, X_OK) != 0) {
    out << "  skipped: " << kStrace << " is not installed\n";
    return;
  }
  const Scenario scenarios[] = {{ScenarioKind::kCurrent, 100}, {ScenarioKind::kUpdateHttp, 100}};
  for (const Scenario& scenario : scenarios) {
    Trace trace = TracedRun(scenario);
    const int expected = scenario.kind == ScenarioKind::kCurrent ? 0 : 1;
    out << "  " << ScenarioName(scenario) << ": " << trace.writes << " write"
        << (trace.writes == 1 ? "" : "s") << " of velmor.state (target " << expected << ": "
        << (trace.writes == expected ? "met" : "MISSED") << ")";
    if (!trace.problem.empty()) out << " (run check failed: " << trace.problem << ")";
    out << "\n";
  }
}

}  // namespace bench
