/// Shows whether the TLS library loads the trust store in a run that uses
/// http only: the program runs once under `strace -f -e trace=openat` with
/// SSL_CERT_FILE naming a copy of the test CA under a recognisable name, and
/// the trace is searched for opens of that file, of /usr/lib/ssl and of
/// /etc/ssl/certs. An https run under the same trace is the control that the
/// search does see a load when there is one. Without strace it says so.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "program_runner.h"

namespace bench {

class TrustStoreCheck {
 public:
  TrustStoreCheck(ProgramRunner& runner, std::string work_dir, std::string ca_pem);

  /// Runs both traced runs and prints what they opened.
  void Print(std::ostream& out);

 private:
  struct Trace {
    std::string problem;              // from the run's own checks
    std::vector<std::string> opened;  // every path passed to openat, first time only
  };
  Trace TracedRun(const Scenario& scenario, const std::string& name);
  std::vector<std::string> TrustStoreOpens(const Trace& trace) const;

  ProgramRunner& runner_;
  std::string work_dir_;
  std::string probe_file_;
};

}  // namespace bench
