#include "program_runner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace bench {

namespace {

constexpr uint32_t kRunTimeoutMs = 60000;
constexpr char kStateKeyFile[] = "velmor.state.key";

std::string Describe(const LaunchResult& launch) {
  switch (launch.outcome) {
    case LaunchOutcome::kExited:
      return "exit " + std::to_string(launch.code);
    case LaunchOutcome::kSignalled:
      return "signal " + std::to_string(launch.code);
    case LaunchOutcome::kTimedOut:
      return "killed after " + std::to_string(kRunTimeoutMs) + " ms";
    case LaunchOutcome::kSpawnFailed:
      break;
  }
  return "not started: " + std::string(strerror(launch.code));
}

std::string DescribeCounts(const BedCounts& c) {
  std::ostringstream out;
  out << "public " << c.public_connections << "/" << c.public_requests << ", provider "
      << c.provider_connections << "+" << c.provider_tls_connections << " conns, "
      << c.tls_handshakes << " handshakes, " << c.provider_requests << " requests, "
      << c.dns_queries << " dns (" << c.dns_unknown_names << " unknown, " << c.dns_aaaa_queries
      << " AAAA), " << c.public_ipv6_requests << " IPv6 public requests, "
      << c.dns_tls_connections << " DNS over TLS connections, " << c.dns_zone_queries
      << " questions to the zone's server";
  return out.str();
}

// The start of the console output on one line, line ends shown as \n.
std::string Excerpt(const std::string& output) {
  std::string text;
  for (char c : output.substr(0, 160)) {
    if (c == '\n') {
      text += "\\n";
    } else if (c != '\r') {
      text += c;
    }
  }
  return text;
}

}  // namespace

StracedRun RunUnderStrace(ProgramRunner& runner, const Scenario& scenario, RunOptions options,
                          const std::string& calls, const std::string& trace_file) {
  options.wrapper = {kStrace, "-f", "-qq", "-e", "trace=" + calls, "-o", trace_file};
  StracedRun run;
  run.problem = runner.Run(scenario, options).problem;
  std::istringstream lines(ReadFile(trace_file));
  for (std::string line; std::getline(lines, line);) run.lines.push_back(line);
  unlink(trace_file.c_str());
  return run;
}

int64_t StrippedSize(const std::string& program, const std::string& work_dir) {
  const std::string stripped = work_dir + "/stripped-program";
  pid_t child = fork();
  if (child < 0) return 0;
  if (child == 0) {
    execlp("strip", "strip", "-o", stripped.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return 0;
  }
  std::error_code error;
  const auto size = std::filesystem::file_size(stripped, error);
  const bool known = !error;
  std::filesystem::remove(stripped, error);
  return known ? static_cast<int64_t>(size) : 0;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteNewFile(const std::string& path, const std::string& data, unsigned mode) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  bool ok = fd >= 0 && write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
  if (fd >= 0 && close(fd) != 0) ok = false;
  if (!ok) throw std::runtime_error("cannot write " + path + ": " + strerror(errno));
}

ProgramRunner::ProgramRunner(Launcher& launcher, Bed& bed, const std::string& program_path,
                             std::string work_dir, std::vector<std::string> env)
    : launcher_(launcher),
      bed_(bed),
      program_bytes_(ReadFile(program_path)),
      work_dir_(std::move(work_dir)),
      env_(std::move(env)) {
  if (program_bytes_.empty()) throw std::runtime_error("cannot read the program " + program_path);
}

std::string ProgramRunner::MakeRunDirectory(const Scenario& scenario) {
  std::string pattern = work_dir_ + "/run-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp: " + std::string(strerror(errno)));
  }
  WriteNewFile(pattern + "/velmor", program_bytes_, 0755);
  BedPorts ports = PortsOf(bed_);
  std::string config = ConfigText(scenario, ports);
  if (!config.empty()) WriteNewFile(pattern + "/velmor.ini", config, 0644);
  auto key = carried_keys_.find(ScenarioName(scenario));
  if (key != carried_keys_.end()) WriteNewFile(pattern + "/" + kStateKeyFile, key->second, 0600);
  return pattern;
}

std::vector<std::string> ProgramRunner::Environment(const RunOptions& options) const {
  std::vector<std::string> env;
  for (const std::string& entry : env_) {
    std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& extra : options.extra_env) replaced |= extra.starts_with(name);
    for (const std::string& unset : options.unset_env) replaced |= name == unset + "=";
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), options.extra_env.begin(), options.extra_env.end());
  return env;
}

RunSample ProgramRunner::Run(const Scenario& scenario, const RunOptions& options) {
  std::string dir = MakeRunDirectory(scenario);
  LaunchRequest request;
  request.argv = options.wrapper;
  request.argv.push_back(dir + "/velmor");
  request.env = Environment(options);
  request.cwd = dir;
  request.output_path = dir + "/console.txt";
  request.timeout_ms = kRunTimeoutMs;

  RunSample sample;
  bed_.ResetCounts();
  sample.launch = launcher_.Run(request);
  sample.counts = bed_.Counts();
  sample.problem = Check(scenario, sample, ReadFile(request.output_path));
  // A run that sends no update records nothing, so it writes no state file;
  // a run that updates its hosts leaves one, unless the state is off.
  const bool leaves = LeavesStateFile(scenario);
  if (sample.problem.empty() && std::filesystem::exists(dir + "/velmor.state") != leaves) {
    sample.problem = leaves ? "no velmor.state after the updates" : "velmor.state was written";
  }
  if (std::filesystem::exists(dir + "/" + kStateKeyFile)) {
    carried_keys_[ScenarioName(scenario)] = ReadFile(dir + "/" + kStateKeyFile);
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return sample;
}

std::string ProgramRunner::Check(const Scenario& scenario, const RunSample& sample,
                                 const std::string& output) const {
  const LaunchResult& launch = sample.launch;
  if (launch.outcome != LaunchOutcome::kExited || launch.code != ExpectedExitCode(scenario)) {
    return Describe(launch) + " (expected exit " + std::to_string(ExpectedExitCode(scenario)) +
           "); console starts: " + Excerpt(output);
  }
  size_t lines = static_cast<size_t>(std::count(output.begin(), output.end(), '\n'));
  if (lines != ExpectedOutputLines(scenario)) {
    return std::to_string(lines) + " console lines, expected " +
           std::to_string(ExpectedOutputLines(scenario)) + "; console starts: " + Excerpt(output);
  }
  if (sample.counts != ExpectedCounts(scenario)) {
    return "bed counted " + DescribeCounts(sample.counts) + ", expected " +
           DescribeCounts(ExpectedCounts(scenario));
  }
  return "";
}

}  // namespace bench
