#include "trust_store_check.h"

#include <unistd.h>

#include <algorithm>

namespace bench {

namespace {

constexpr char kProbeName[] = "velmor-bench-TRUST-PROBE.pem";

// The path of an strace line such as
//   4711  openat(AT_FDCWD, "/etc/ld.so.cache", O_RDONLY|O_CLOEXEC) = 3
std::string OpenedPath(const std::string& line) {
  size_t call = line.find("openat(");
  if (call == std::string::npos) return "";
  size_t start = line.find('"', call);
  size_t end = start == std::string::npos ? start : line.find('"', start + 1);
  if (end == std::string::npos) return "";
  return line.substr(start + 1, end - start - 1);
}

}  // namespace

TrustStoreCheck::TrustStoreCheck(ProgramRunner& runner, std::string work_dir, std::string ca_pem)
    : runner_(runner), work_dir_(std::move(work_dir)), probe_file_(work_dir_ + "/" + kProbeName) {
  unlink(probe_file_.c_str());
  WriteNewFile(probe_file_, ca_pem, 0644);
}

TrustStoreCheck::Trace TrustStoreCheck::TracedRun(const Scenario& scenario,
                                                  const std::string& name) {
  RunOptions options;
  options.extra_env = {"SSL_CERT_FILE=" + probe_file_};
  StracedRun run =
      RunUnderStrace(runner_, scenario, options, "openat", work_dir_ + "/trace-" + name + ".txt");
  Trace trace;
  trace.problem = run.problem;
  for (const std::string& line : run.lines) {
    std::string path = OpenedPath(line);
    if (!path.empty() &&
        std::find(trace.opened.begin(), trace.opened.end(), path) == trace.opened.end()) {
      trace.opened.push_back(path);
    }
  }
  return trace;
}

std::vector<std::string> TrustStoreCheck::TrustStoreOpens(const Trace& trace) const {
  std::vector<std::string> hits;
  for (const std::string& path : trace.opened) {
    if (path == probe_file_ || path.starts_with("/usr/lib/ssl") ||
        path.starts_with("/etc/ssl/certs")) {
      hits.push_back(path);
    }
  }
  return hits;
}

void TrustStoreCheck::Print(std::ostream& out) {
  out << "\nTrust store check (strace -f -e trace=openat, SSL_CERT_FILE=" << kProbeName << ")\n";
  if (access(kStrace, X_OK) != 0) {
    out << "  skipped: " << kStrace << " is not installed\n";
    return;
  }
  Trace http = TracedRun({ScenarioKind::kUpdateHttp, 10}, "http");
  Trace https = TracedRun({ScenarioKind::kUpdateHttps, 1}, "https");
  std::vector<std::string> http_hits = TrustStoreOpens(http);
  std::vector<std::string> https_hits = TrustStoreOpens(https);
  out << "  update-http N=10: ";
  if (!http.problem.empty()) out << "(run check failed: " << http.problem << ") ";
  if (http_hits.empty()) {
    out << "no open of the probe file, /usr/lib/ssl or /etc/ssl/certs: the trust store was never "
           "loaded\n";
  } else {
    out << "LOADED the trust store:";
    for (const std::string& hit : http_hits) out << " " << hit;
    out << "\n";
  }
  bool control_seen =
      std::find(https_hits.begin(), https_hits.end(), probe_file_) != https_hits.end();
  out << "  control, update-https N=1: the probe file was " << (control_seen ? "" : "NOT ")
      << "opened" << (control_seen ? ", so the check sees a load when there is one" : "") << "\n";
  out << "  files the http run opened (" << http.opened.size() << "):";
  for (const std::string& path : http.opened) out << " " << path;
  out << "\n";
}

}  // namespace bench
