// velmor_bench: whole runs of the program against a loopback bed, with the
// floor that the same exchanges set, a check that an http-only run never
// loads the trust store, and the targets beside the figures.
//
//   velmor_bench --program PATH [--baseline PATH [--baseline-label TEXT]]
//                [--launcher PATH] [--runs 10] [--warmup 2]
//                [--hosts 1,10,100,1000] [--only TEXT] [--lifetime SECONDS]
//                [--no-strace] [--also LIST] [--without LIST]
//       --baseline: the program of an earlier build, run in the same loop as
//       this one, run for run, so that every row compares the two
//       --also, --without: scenarios of features an older program lacks
//       (ExtraScenarios in scenario.h), by name, separated by commas
//   velmor_bench --program PATH --serve SECONDS DIR
//       keeps the bed up and leaves in DIR/<scenario> a copy of the program
//       with its velmor.ini, for looking at single runs by hand
//   velmor_bench --program PATH --measure COMMAND [ARGS...]
//       start-up figures of any command, measured like the program's runs
//   velmor_bench --probe noop|tls   (a start-up reference, run by the bench)
//
// bench/README.md describes the bed, the scenarios and the floor.
#include <openssl/ssl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <thread>

#include "bed.h"
#include "launcher.h"
#include "program_runner.h"
#include "report.h"
#include "scenario.h"
#include "test_ca.h"
#include "state_write_check.h"
#include "trust_store_check.h"

namespace bench {

namespace {

// Removed with everything in it on every way out of main.
struct WorkDirectory {
  std::string path;
  ~WorkDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

struct Options {
  std::string program;
  std::string baseline;  // empty: no comparison
  std::string baseline_label = "baseline";
  std::string launcher;
  std::string self;
  int runs = 10;
  int warmup = 2;
  std::vector<int> hosts = {1, 10, 100, 1000};
  std::string only;
  int lifetime_seconds = 900;
  bool strace = true;
  int serve_seconds = 0;
  std::string serve_dir;
  std::vector<std::string> measure;  // a command to measure instead of the scenarios
  ExtraScenarios extra;
};

std::vector<int> ParseList(const std::string& text) {
  std::vector<int> values;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string item = text.substr(start, comma == std::string::npos ? comma : comma - start);
    int value = std::atoi(item.c_str());
    if (value < 1 || value > 1000) throw std::runtime_error("host counts go from 1 to 1000");
    values.push_back(value);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return values;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  options.self = std::filesystem::canonical("/proc/self/exe").string();
  options.launcher =
      (std::filesystem::path(options.self).parent_path() / "velmor_bench_launcher").string();
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--program") {
      options.program = std::filesystem::absolute(value()).string();
    } else if (arg == "--baseline") {
      options.baseline = std::filesystem::absolute(value()).string();
    } else if (arg == "--baseline-label") {
      options.baseline_label = value();
    } else if (arg == "--launcher") {
      options.launcher = std::filesystem::absolute(value()).string();
    } else if (arg == "--runs") {
      options.runs = std::max(1, std::atoi(value().c_str()));
    } else if (arg == "--warmup") {
      options.warmup = std::max(0, std::atoi(value().c_str()));
    } else if (arg == "--hosts") {
      options.hosts = ParseList(value());
    } else if (arg == "--only") {
      options.only = value();
    } else if (arg == "--lifetime") {
      options.lifetime_seconds = std::max(30, std::atoi(value().c_str()));
    } else if (arg == "--also" || arg == "--without") {
      const bool on = arg == "--also";
      std::string list = value() + ",";
      for (size_t start = 0, comma; (comma = list.find(',', start)) != std::string::npos;
           start = comma + 1) {
        std::string name = list.substr(start, comma - start);
        if (name == "dot") {
          options.extra.dot = on;
        } else if (name == "authoritative") {
          options.extra.authoritative = on;
        } else if (name == "cloudflare") {
          options.extra.cloudflare = on;
        } else if (!name.empty()) {
          throw std::runtime_error(arg + " knows dot, authoritative and cloudflare, not " + name);
        }
      }
    } else if (arg == "--no-strace") {
      options.strace = false;
    } else if (arg == "--serve") {
      options.serve_seconds = std::max(1, std::atoi(value().c_str()));
      options.serve_dir = std::filesystem::absolute(value()).string();
    } else if (arg == "--measure") {
      options.measure.assign(argv + i + 1, argv + argc);
      if (options.measure.empty()) throw std::runtime_error("--measure needs a command");
      break;
    } else {
      throw std::runtime_error("unknown option " + arg);
    }
  }
  if (options.program.empty()) throw std::runtime_error("--program PATH is required");
  return options;
}

// A start-up reference: a process linked like the program (C++ runtime,
// OpenSSL), that returns at once or makes one TLS client context with the
// default trust store.
int Probe(const std::string& what) {
  if (what == "tls") {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr || SSL_CTX_set_default_verify_paths(context) != 1) return 1;
    SSL_CTX_free(context);
  }
  return 0;
}

struct MeasureSettings {
  std::vector<std::string> env;
  std::string cwd;
  int warmup = 0;
  int runs = 1;
  bool require_success = true;  // throw when a run does not exit with 0
};

Reference MeasureProcess(Launcher& launcher, const MeasureSettings& settings,
                         const std::string& name, std::vector<std::string> argv) {
  LaunchRequest request;
  request.argv = std::move(argv);
  request.env = settings.env;
  request.cwd = settings.cwd;
  std::vector<LaunchResult> results;
  for (int i = 0; i < settings.warmup + settings.runs; ++i) {
    LaunchResult result = launcher.Run(request);
    if (result.outcome != LaunchOutcome::kExited ||
        (settings.require_success && result.code != 0)) {
      throw std::runtime_error(name + " did not run cleanly");
    }
    if (i >= settings.warmup) results.push_back(result);
  }
  return {name, FiguresOf(results)};
}

// --measure: start-up figures of any command; needs no bed.
void MeasureCommand(const Options& options, const std::string& work_dir) {
  Launcher launcher(options.launcher, options.lifetime_seconds);
  MeasureSettings settings{
      {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"}, work_dir, options.warmup, options.runs, false};
  PrintReferences(std::cout,
                  {MeasureProcess(launcher, settings, options.measure.front(), options.measure)});
}

class Bench {
 public:
  Bench(const Options& options, const std::string& work_dir)
      : options_(options),
        work_dir_(work_dir),
        credentials_(MakeTestCredentials("127.0.0.1")),
        ca_file_(work_dir + "/velmor-bench-ca.pem"),
        cert_dir_(work_dir + "/hashed-certs"),
        bed_(MakeBedOptions()),
        launcher_(options.launcher, options.lifetime_seconds),
        env_({"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "SSL_CERT_FILE=" + ca_file_}),
        runner_(launcher_, bed_, options.program, work_dir, env_) {
    if (!options.baseline.empty()) {
      baseline_runner_.emplace(launcher_, bed_, options.baseline, work_dir, env_);
    }
  }

  int Run();
  void Serve();

 private:
  BedOptions MakeBedOptions() {
    WriteNewFile(ca_file_, credentials_.ca_certificate_pem, 0644);
    std::filesystem::create_directory(cert_dir_);
    std::filesystem::create_symlink(
        ca_file_, cert_dir_ + "/" + HashedCertificateName(credentials_.ca_certificate_pem));
    BedOptions bed;
    bed.public_address = kPublicAddress;
    bed.public_ipv6_address = kPublicIPv6Address;
    bed.provider_answer = kProviderAnswer;
    bed.dns_table = BenchDnsTable(kMaxBenchHosts);
    bed.server_certificate_pem = credentials_.server_certificate_pem;
    bed.server_key_pem = credentials_.server_key_pem;
    bed.lifetime = std::chrono::seconds(options_.lifetime_seconds);
    return bed;
  }

  Reference MeasureReference(const std::string& name, std::vector<std::string> argv, int runs);
  std::vector<ScenarioResult> MeasureScenario(const Scenario& scenario,
                                              const TrivialProcess& trivial);

  const Options& options_;
  std::string work_dir_;
  TestCredentials credentials_;
  std::string ca_file_;
  std::string cert_dir_;
  Bed bed_;
  Launcher launcher_;
  std::vector<std::string> env_;
  ProgramRunner runner_;
  std::optional<ProgramRunner> baseline_runner_;
};

Reference Bench::MeasureReference(const std::string& name, std::vector<std::string> argv,
                                  int runs) {
  MeasureSettings settings{env_, work_dir_, options_.warmup, runs, true};
  return MeasureProcess(launcher_, settings, name, std::move(argv));
}

// The scenario and its companion, each run by this build and (where there is
// one) by the baseline, all in one loop: run i of each comes before run i+1
// of any, and the baseline goes first in every other round, so that a change
// of the machine's load falls on both programs alike.
std::vector<ScenarioResult> Bench::MeasureScenario(const Scenario& scenario,
                                                   const TrivialProcess& trivial) {
  std::vector<ScenarioResult> results(1);
  results[0].scenario = scenario;
  if (std::optional<Scenario> companion = Companion(scenario)) {
    results.emplace_back().scenario = *companion;
  }
  BedPorts ports = PortsOf(bed_);
  std::vector<FloorPlan> plans;
  std::vector<std::optional<FloorPlan>> second_plans;
  for (ScenarioResult& result : results) {
    plans.push_back(MakeFloorPlan(result.scenario, ports, ca_file_));
    second_plans.push_back(SecondFloorPlan(result.scenario, ports, ca_file_));
    if (baseline_runner_) {
      if (std::optional<Scenario> counterpart = BaselineCounterpart(result.scenario)) {
        result.baseline.emplace();
        result.baseline->scenario = *counterpart;
      }
    }
  }
  auto options_for = [&](const Scenario& s) {
    RunOptions run_options;
    if (s.kind == ScenarioKind::kUpdateHttpsSystemStore) {
      run_options.unset_env = {"SSL_CERT_FILE"};
      run_options.extra_env = {"SSL_CERT_DIR=" + cert_dir_};
    }
    return run_options;
  };
  for (int i = 0; i < options_.warmup + options_.runs; ++i) {
    const bool measured = i >= options_.warmup;
    for (size_t k = 0; k < results.size(); ++k) {
      ScenarioResult& result = results[k];
      auto run_baseline = [&] {
        if (!result.baseline) return;
        RunSample sample =
            baseline_runner_->Run(result.baseline->scenario, options_for(result.baseline->scenario));
        if (measured) result.baseline->runs.push_back(sample);
      };
      if (i % 2 == 0) run_baseline();
      RunSample sample = runner_.Run(result.scenario, options_for(result.scenario));
      if (i % 2 == 1) run_baseline();
      FloorTiming floor = RunFloor(plans[k]);
      if (second_plans[k]) {
        FloorTiming second = RunFloor(*second_plans[k]);
        if (measured) result.second_exchange_ms.push_back(static_cast<double>(second.wall_ns) / 1e6);
      }
      if (!measured) continue;
      result.runs.push_back(sample);
      result.exchange_ms.push_back(static_cast<double>(floor.wall_ns) / 1e6);
      result.exchange_cpu_ms.push_back(static_cast<double>(floor.cpu_ns) / 1e6);
    }
  }
  for (ScenarioResult& result : results) {
    Summarize(trivial, &result);
    if (result.baseline) Summarize(trivial, &*result.baseline);
  }
  return results;
}

void Bench::Serve() {
  BedPorts ports = PortsOf(bed_);
  std::string program = ReadFile(options_.program);
  for (const Scenario& scenario : AllScenarios(options_.hosts, options_.extra)) {
    std::string name = ScenarioName(scenario);
    std::replace(name.begin(), name.end(), ' ', '-');
    std::string dir = options_.serve_dir + "/" + name;
    std::filesystem::create_directories(dir);
    std::filesystem::remove(dir + "/velmor");
    std::filesystem::remove(dir + "/velmor.ini");
    WriteNewFile(dir + "/velmor", program, 0755);
    std::string config = ConfigText(scenario, ports);
    if (!config.empty()) WriteNewFile(dir + "/velmor.ini", config, 0644);
  }
  std::cout << "bed up for " << options_.serve_seconds << " s; runs in " << options_.serve_dir
            << "/<scenario>; export SSL_CERT_FILE=" << ca_file_ << std::endl;
  std::this_thread::sleep_for(std::chrono::seconds(options_.serve_seconds));
}

int Bench::Run() {
  std::cout << "velmor bench: " << options_.program << ", " << options_.runs
            << " runs per scenario after " << options_.warmup << " warm-up runs\n";
  if (baseline_runner_) {
    std::cout << "beside it, run for run: " << options_.baseline_label << " ("
              << options_.baseline << ")\n";
  }
  std::cout
            << "bed: public address http://127.0.0.1:" << bed_.public_port()
            << "/, provider http://127.0.0.1:" << bed_.provider_port()
            << " and https://127.0.0.1:" << bed_.provider_tls_port() << ", DNS 127.0.0.2:53\n";
  std::vector<Reference> references;
  references.push_back(MeasureReference("/bin/true", {"/bin/true"}, std::max(20, options_.runs)));
  TrivialProcess trivial{references.back().figures.wall_ms.median,
                         references.back().figures.cpu_ms.median};
  references.push_back(MeasureReference("C++ and OpenSSL linked, returns at once",
                                        {options_.self, "--probe", "noop"}, options_.runs));
  references.push_back(MeasureReference("the same, making a TLS client context",
                                        {options_.self, "--probe", "tls"}, options_.runs));
  PrintReferences(std::cout, references);

  std::vector<ScenarioResult> results;
  for (const Scenario& scenario : AllScenarios(options_.hosts, options_.extra)) {
    if (!options_.only.empty() && ScenarioName(scenario).find(options_.only) == std::string::npos) {
      continue;
    }
    if (scenario.kind == ScenarioKind::kDualStack && bed_.public_ipv6_port() == 0) {
      std::cerr << "  left out " << ScenarioName(scenario) << ": no IPv6 loopback address (::1)\n";
      continue;
    }
    for (ScenarioResult& result : MeasureScenario(scenario, trivial)) {
      results.push_back(std::move(result));
    }
    std::cerr << "  measured " << ScenarioName(scenario) << "\n";
  }
  ProgramSizes sizes{StrippedSize(options_.program, work_dir_),
                     baseline_runner_ ? StrippedSize(options_.baseline, work_dir_) : 0};
  PrintSizes(std::cout, sizes, options_.baseline_label);
  PrintRunTable(std::cout, results, trivial);
  PrintBaselineTable(std::cout, results, options_.baseline_label);
  PrintStateCost(std::cout, results);
  PrintCountTable(std::cout, results);
  PrintGrowth(std::cout, results);
  PrintDualStackCost(std::cout, results);
  if (options_.strace) {
    TrustStoreCheck check(runner_, work_dir_, credentials_.ca_certificate_pem);
    check.Print(std::cout);
    StateWriteCheck state_check(runner_, work_dir_);
    state_check.Print(std::cout);
  }
  PrintTargets(std::cout, results, trivial, sizes);
  for (const ScenarioResult& result : results) {
    if (result.failed_runs > 0 || (result.baseline && result.baseline->failed_runs > 0)) return 1;
  }
  return 0;
}

}  // namespace

}  // namespace bench

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--probe") == 0) return bench::Probe(argv[2]);
  signal(SIGPIPE, SIG_IGN);
  try {
    bench::Options options = bench::ParseOptions(argc, argv);
    alarm(static_cast<unsigned>(options.lifetime_seconds + 60));  // the bench never outlives this
    std::string pattern = "/tmp/velmor-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    bench::WorkDirectory work_dir{pattern};
    int status = 0;
    if (!options.measure.empty()) {
      bench::MeasureCommand(options, pattern);
    } else {
      bench::Bench bench(options, pattern);
      if (options.serve_seconds > 0) {
        bench.Serve();
      } else {
        status = bench.Run();
      }
    }
    return status;
  } catch (const std::exception& error) {
    std::cerr << "velmor_bench: " << error.what() << "\n";
    return 2;
  }
}
