/// Counts how often a run writes velmor.state: the program runs under
/// `strace -f -e trace=rename,renameat,renameat2,openat`, and every rename
/// onto velmor.state (the atomic replacement) and every open of it for
/// writing (the in-place fallback) counts as one write. A run in which every
/// host is current must write it 0 times, a run that updates N hosts once.
/// Without strace it says so.
#pragma once

#include <ostream>
#include <string>

#include "program_runner.h"

namespace bench {

class StateWriteCheck {
 public:
  StateWriteCheck(ProgramRunner& runner, std::string work_dir);

  /// Runs the traced runs and prints their counts.
  void Print(std::ostream& out);

 private:
  struct Trace {
    std::string problem;  // from the run's own checks
    int writes = 0;
  };
  Trace TracedRun(const Scenario& scenario);

  ProgramRunner& runner_;
  std::string work_dir_;
};

}  // namespace bench
