#include "report.h"

#include <algorithm>
#include <cstdio>
#include <functional>

namespace bench {

namespace {

constexpr double kLinearTolerance = 1.5;  // per-host cost at 1000 vs at 100 hosts
constexpr double kFlatTolerance = 1.2;    // per-host cost at 10000 vs at 1000 hosts
constexpr double kCurrentVsBaseline = 0.5;  // current N=100 against the baseline build
constexpr double kRatioToFloor = 1.5;       // current and update-http N=100
constexpr double kStateCpuShare = 1.05;     // state on against State=0
constexpr double kStateRssKib = 256;
constexpr double kNotSlower = 1.05;  // a row's wall time against the baseline's, the noise allowed
constexpr int64_t kMaxProgramOctets = 1000000;

struct RowTargets {
  std::optional<double> ratio;
  std::optional<double> cpu_ms;
  std::optional<double> rss_kib;
};

RowTargets TargetsFor(const Scenario& scenario) {
  RowTargets targets;
  switch (scenario.kind) {
    case ScenarioKind::kFresh:
      targets.ratio = 2.0;
      break;
    case ScenarioKind::kUnconfigured:
      break;
    case ScenarioKind::kCurrent:
      if (scenario.hosts == 100) targets.ratio = kRatioToFloor;
      if (scenario.hosts == 1000) targets.rss_kib = 4096;
      break;
    case ScenarioKind::kUpdateHttp:
      if (scenario.hosts == 100) targets = {kRatioToFloor, 5.0, std::nullopt};
      if (scenario.hosts == 1000) targets.rss_kib = 4096;
      break;
    case ScenarioKind::kUpdateHttps:
      if (scenario.hosts == 100) targets = {1.3, 15.0, std::nullopt};
      if (scenario.hosts == 1000) targets.rss_kib = 8192;
      break;
    case ScenarioKind::kUpdateHttpsSystemStore:
    case ScenarioKind::kDualStack:
    case ScenarioKind::kUpdateHttpNoState:
    case ScenarioKind::kCurrentDot:
    case ScenarioKind::kCurrentAuthoritative:
    case ScenarioKind::kApiCurrent:
    case ScenarioKind::kApiDiffering:
      break;
  }
  return targets;
}

std::string Printf(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof(text), format, value);
  return text;
}

std::string Format(const Spread& spread, const char* format) {
  return Printf(format, spread.median) + " [" + Printf(format, spread.min) + ".." +
         Printf(format, spread.max) + "]";
}

std::string Pad(const std::string& text, size_t width) {
  return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

std::string Target(const std::optional<double>& target, const char* format) {
  return target ? "<= " + Printf(format, *target) : "";
}

std::string CountCell(const std::vector<RunSample>& runs,
                      const std::function<uint64_t(const BedCounts&)>& field) {
  std::vector<double> values;
  for (const RunSample& run : runs) values.push_back(static_cast<double>(field(run.counts)));
  Spread spread = SpreadOf(values);
  if (spread.min == spread.max) return Printf("%.0f", spread.median);
  return Format(spread, "%.0f");
}

const ScenarioResult* Find(const std::vector<ScenarioResult>& results, ScenarioKind kind,
                           int hosts) {
  for (const ScenarioResult& result : results) {
    if (result.scenario.kind == kind && result.scenario.hosts == hosts) return &result;
  }
  return nullptr;
}

void PrintTarget(std::ostream& out, const std::string& what, const std::string& figure,
                 const std::string& target, bool met) {
  out << "  " << Pad(what, 44) << Pad(figure, 16) << Pad(target, 16) << (met ? "met" : "MISSED")
      << "\n";
}

}  // namespace

Spread SpreadOf(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  double median =
      values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
  return {median, values.front(), values.back()};
}

RunFigures FiguresOf(const std::vector<LaunchResult>& runs) {
  std::vector<double> wall, cpu, rss;
  for (const LaunchResult& run : runs) {
    wall.push_back(static_cast<double>(run.wall_ns) / 1e6);
    cpu.push_back(static_cast<double>(run.user_ns + run.system_ns) / 1e6);
    rss.push_back(static_cast<double>(run.max_rss_kib));
  }
  return {SpreadOf(wall), SpreadOf(cpu), SpreadOf(rss)};
}

void Summarize(const TrivialProcess& trivial, Measurement* result) {
  std::vector<LaunchResult> launches;
  for (const RunSample& run : result->runs) {
    launches.push_back(run.launch);
    if (run.problem.empty()) continue;
    if (result->failed_runs++ == 0) result->first_problem = run.problem;
  }
  result->figures = FiguresOf(launches);
  result->floor_ms = trivial.wall_ms + SpreadOf(result->exchange_ms).median;
  result->floor_cpu_ms = trivial.cpu_ms + SpreadOf(result->exchange_cpu_ms).median;
  if (!result->second_exchange_ms.empty()) {
    result->second_floor_ms = trivial.wall_ms + SpreadOf(result->second_exchange_ms).median;
  }
}

void PrintReferences(std::ostream& out, const std::vector<Reference>& references) {
  out << "\nStart-up references (median [min..max])\n";
  out << "  " << Pad("process", 52) << Pad("wall ms", 24) << Pad("cpu ms", 24) << "peak rss KiB\n";
  for (const Reference& reference : references) {
    out << "  " << Pad(reference.name, 52) << Pad(Format(reference.figures.wall_ms, "%.3f"), 24)
        << Pad(Format(reference.figures.cpu_ms, "%.3f"), 24)
        << Format(reference.figures.rss_kib, "%.0f") << "\n";
  }
}

void PrintRunTable(std::ostream& out, const std::vector<ScenarioResult>& results,
                   const TrivialProcess& trivial) {
  out << "\nWhole runs of velmor (median [min..max]); floor = trivial process start ("
      << Printf("%.3f", trivial.wall_ms) << " ms wall, " << Printf("%.3f", trivial.cpu_ms)
      << " ms cpu) + the minimal client's exchanges\n";
  out << "  " << Pad("scenario", 22) << Pad("wall ms", 26) << Pad("floor ms", 10)
      << Pad("wall/floor", 11) << Pad("target", 9) << Pad("cpu ms", 24) << Pad("floor cpu", 10)
      << Pad("target", 9) << Pad("peak rss KiB", 20) << Pad("target", 9) << "runs\n";
  for (const ScenarioResult& result : results) {
    RowTargets targets = TargetsFor(result.scenario);
    const RunFigures& figures = result.figures;
    out << "  " << Pad(ScenarioName(result.scenario), 22)
        << Pad(Format(figures.wall_ms, "%.3f"), 26) << Pad(Printf("%.3f", result.floor_ms), 10)
        << Pad(Printf("%.2fx", figures.wall_ms.median / result.floor_ms), 11)
        << Pad(Target(targets.ratio, "%.1fx"), 9) << Pad(Format(figures.cpu_ms, "%.3f"), 24)
        << Pad(Printf("%.3f", result.floor_cpu_ms), 10) << Pad(Target(targets.cpu_ms, "%.0f"), 9)
        << Pad(Format(figures.rss_kib, "%.0f"), 20) << Pad(Target(targets.rss_kib, "%.0f"), 9)
        << result.runs.size() << "\n";
  }
}

void PrintCountTable(std::ostream& out, const std::vector<ScenarioResult>& results) {
  out << "\nWhat the bed counted per run (a range when the runs differ)\n";
  out << "  " << Pad("scenario", 22) << Pad("tcp public", 11) << Pad("tcp prov http", 14)
      << Pad("tcp prov https", 15) << Pad("tls handshakes", 15) << Pad("http req public", 16)
      << Pad("http req prov", 14) << Pad("dns queries", 12) << Pad("of them AAAA", 13)
      << Pad("http req v6", 12) << Pad("dns tls", 8) << Pad("zone dns", 9)
      << Pad("api zone/read/change", 21) << "checks\n";
  for (const ScenarioResult& result : results) {
    const auto& runs = result.runs;
    std::string checks = result.failed_runs == 0 ? "ok"
                                                 : std::to_string(result.failed_runs) +
                                                       " FAILED: " + result.first_problem;
    if (result.baseline && result.baseline->failed_runs > 0) {
      checks += "; baseline " + std::to_string(result.baseline->failed_runs) +
                " FAILED: " + result.baseline->first_problem;
    }
    out << "  " << Pad(ScenarioName(result.scenario), 22)
        << Pad(CountCell(runs, [](const BedCounts& c) { return c.public_connections; }), 11)
        << Pad(CountCell(runs, [](const BedCounts& c) { return c.provider_connections; }), 14)
        << Pad(CountCell(runs, [](const BedCounts& c) { return c.provider_tls_connections; }), 15)
        << Pad(CountCell(runs, [](const BedCounts& c) { return c.tls_handshakes; }), 15)
        << Pad(CountCell(runs, [](const BedCounts& c) { return c.public_requests; }), 16)
        << Pad(CountCell(runs, [](const BedCounts& c) { return c.provider_requests; }), 14)
        << Pad(CountCell(runs, [](const BedCounts& c) { return c.dns_queries; }), 12)
        << Pad(CountCell(runs, [](const BedCounts& c) { return c.dns_aaaa_queries; }), 13)
        << Pad(CountCell(runs, [](const BedCounts& c) { return c.public_ipv6_requests; }), 12)
        << Pad(CountCell(runs, [](const BedCounts& c) { return c.dns_tls_connections; }), 8)
        << Pad(CountCell(runs, [](const BedCounts& c) { return c.dns_zone_queries; }), 9)
        << Pad(CountCell(runs, [](const BedCounts& c) { return c.api_zone_reads; }) + "/" +
                   CountCell(runs, [](const BedCounts& c) { return c.api_record_reads; }) + "/" +
                   CountCell(runs, [](const BedCounts& c) { return c.api_record_changes; }),
               21)
        << checks << "\n";
  }
}

void PrintGrowth(std::ostream& out, const std::vector<ScenarioResult>& results) {
  out << "\nGrowth per host (median differences): 10->100 hosts vs 100->1000 hosts\n";
  for (ScenarioKind kind :
       {ScenarioKind::kCurrent, ScenarioKind::kUpdateHttp, ScenarioKind::kUpdateHttps}) {
    const ScenarioResult* small = Find(results, kind, 10);
    const ScenarioResult* mid = Find(results, kind, 100);
    const ScenarioResult* large = Find(results, kind, 1000);
    if (small == nullptr || mid == nullptr || large == nullptr) continue;
    auto per_host = [](const ScenarioResult* a, const ScenarioResult* b, auto spread) {
      return (spread(b->figures).median - spread(a->figures).median) * 1000.0 /
             (b->scenario.hosts - a->scenario.hosts);
    };
    auto wall = [](const RunFigures& f) { return f.wall_ms; };
    auto cpu = [](const RunFigures& f) { return f.cpu_ms; };
    auto rss = [](const RunFigures& f) { return f.rss_kib; };
    std::string name = ScenarioName({kind, 0});
    name = name.substr(0, name.find(' '));
    out << "  " << Pad(name, 14) << "wall us/host " << Printf("%.1f", per_host(small, mid, wall))
        << " -> " << Printf("%.1f", per_host(mid, large, wall)) << "   cpu us/host "
        << Printf("%.1f", per_host(small, mid, cpu)) << " -> "
        << Printf("%.1f", per_host(mid, large, cpu)) << "   rss bytes/host "
        << Printf("%.0f", per_host(small, mid, rss)) << " -> "
        << Printf("%.0f", per_host(mid, large, rss)) << "\n";
  }
}

void PrintDualStackCost(std::ostream& out, const std::vector<ScenarioResult>& results) {
  bool header = false;
  for (const ScenarioResult& dual : results) {
    if (dual.scenario.kind != ScenarioKind::kDualStack) continue;
    const ScenarioResult* ipv4 = Find(results, ScenarioKind::kUpdateHttp, dual.scenario.hosts);
    if (ipv4 == nullptr) continue;
    if (!header) out << "\nDual-stack against IPv4 only (update-http), median differences\n";
    header = true;
    auto delta = [&](auto spread, const char* format) {
      return Printf(format, spread(dual.figures).median - spread(ipv4->figures).median);
    };
    out << "  " << Pad(ScenarioName(dual.scenario), 22) << "wall "
        << delta([](const RunFigures& f) { return f.wall_ms; }, "%+.3f") << " ms ("
        << Printf("%.2f", dual.figures.wall_ms.median / ipv4->figures.wall_ms.median)
        << "x)   cpu " << delta([](const RunFigures& f) { return f.cpu_ms; }, "%+.3f")
        << " ms   rss " << delta([](const RunFigures& f) { return f.rss_kib; }, "%+.0f")
        << " KiB   floor " << Printf("%+.3f", dual.floor_ms - ipv4->floor_ms) << " ms\n";
  }
}

void PrintSizes(std::ostream& out, const ProgramSizes& sizes, const std::string& baseline_label) {
  out << "\nProgram size, stripped: ";
  if (sizes.program == 0) {
    out << "unknown (strip failed)\n";
    return;
  }
  out << sizes.program << " octets";
  if (sizes.baseline > 0) {
    out << " (" << baseline_label << ": " << sizes.baseline << " octets, "
        << Printf("%.2fx", static_cast<double>(sizes.program) / static_cast<double>(sizes.baseline))
        << ")";
  }
  out << "\n";
}

void PrintBaselineTable(std::ostream& out, const std::vector<ScenarioResult>& results,
                        const std::string& baseline_label) {
  bool any = false;
  for (const ScenarioResult& result : results) any |= result.baseline.has_value();
  if (!any) return;
  out << "\nThis build against " << baseline_label
      << ", run for run in the same loop (medians; ratio = this build / baseline)\n";
  out << "  " << Pad("scenario", 22) << Pad("baseline runs", 22) << Pad("wall ms", 18)
      << Pad("ratio", 8) << Pad("cpu ms", 18) << Pad("ratio", 8) << Pad("peak rss KiB", 16)
      << "difference\n";
  for (const ScenarioResult& result : results) {
    if (!result.baseline) continue;
    const RunFigures& now = result.figures;
    const RunFigures& then = result.baseline->figures;
    out << "  " << Pad(ScenarioName(result.scenario), 22)
        << Pad(ScenarioName(result.baseline->scenario), 22)
        << Pad(Printf("%.3f", then.wall_ms.median) + " -> " + Printf("%.3f", now.wall_ms.median),
               18)
        << Pad(Printf("%.2fx", now.wall_ms.median / then.wall_ms.median), 8)
        << Pad(Printf("%.3f", then.cpu_ms.median) + " -> " + Printf("%.3f", now.cpu_ms.median), 18)
        << Pad(Printf("%.2fx", now.cpu_ms.median / then.cpu_ms.median), 8)
        << Pad(Printf("%.0f", then.rss_kib.median) + " -> " + Printf("%.0f", now.rss_kib.median),
               16)
        << Printf("%+.0f", now.rss_kib.median - then.rss_kib.median) << "\n";
  }
}

void PrintStateCost(std::ostream& out, const std::vector<ScenarioResult>& results) {
  bool header = false;
  for (const ScenarioResult& off : results) {
    if (off.scenario.kind != ScenarioKind::kUpdateHttpNoState) continue;
    const ScenarioResult* on = Find(results, ScenarioKind::kUpdateHttp, off.scenario.hosts);
    if (on == nullptr) continue;
    if (!header) out << "\nThe state file: update-http against the same run with State=0\n";
    header = true;
    out << "  N=" << Pad(std::to_string(off.scenario.hosts), 8) << "wall "
        << Printf("%.3f", off.figures.wall_ms.median) << " -> "
        << Printf("%.3f", on->figures.wall_ms.median) << " ms   cpu "
        << Printf("%.3f", off.figures.cpu_ms.median) << " -> "
        << Printf("%.3f", on->figures.cpu_ms.median) << " ms ("
        << Printf("%+.1f %%", (on->figures.cpu_ms.median / off.figures.cpu_ms.median - 1) * 100)
        << ")   peak rss " << Printf("%.0f", off.figures.rss_kib.median) << " -> "
        << Printf("%.0f", on->figures.rss_kib.median) << " KiB ("
        << Printf("%+.0f", on->figures.rss_kib.median - off.figures.rss_kib.median) << ")\n";
  }
}

namespace {

// The marginal cost per host from `a` to `b` hosts, wall or CPU.
template <typename Field>
double PerHost(const ScenarioResult& a, const ScenarioResult& b, Field field) {
  return (field(b.figures).median - field(a.figures).median) / (b.scenario.hosts - a.scenario.hosts);
}

// Every host current at 100: against the baseline and the floor that keeps
// 32 questions in flight; at 10000, the cost per host against that at 1000.
void PrintCurrentTargets(std::ostream& out, const std::vector<ScenarioResult>& results) {
  if (const ScenarioResult* current = Find(results, ScenarioKind::kCurrent, 100)) {
    if (current->baseline) {
      double ratio = current->figures.wall_ms.median / current->baseline->figures.wall_ms.median;
      PrintTarget(out, "current N=100: wall / baseline build", Printf("%.2fx", ratio),
                  Printf("<= %.2fx", kCurrentVsBaseline), ratio <= kCurrentVsBaseline);
    }
    double ratio = current->figures.wall_ms.median / current->floor_ms;
    PrintTarget(out, "current N=100: wall / floor (32 in flight)", Printf("%.2fx", ratio),
                Printf("<= %.2fx", kRatioToFloor), ratio <= kRatioToFloor);
    if (current->second_floor_ms > 0) {
      // Not a target: how much of the distance the program's socket per
      // question accounts for.
      out << "  " << Pad("  (the floor with a socket per question", 44)
          << Pad(Printf("%.3f ms", current->second_floor_ms), 16) << "wall / it "
          << Printf("%.2fx", current->figures.wall_ms.median / current->second_floor_ms)
          << ")\n";
    }
  }
  const ScenarioResult* mid = Find(results, ScenarioKind::kCurrent, 100);
  const ScenarioResult* large = Find(results, ScenarioKind::kCurrent, 1000);
  const ScenarioResult* huge = Find(results, ScenarioKind::kCurrent, kMaxBenchHosts);
  if (mid == nullptr || large == nullptr || huge == nullptr) return;
  auto wall = [](const RunFigures& f) { return f.wall_ms; };
  auto cpu = [](const RunFigures& f) { return f.cpu_ms; };
  double wall_growth = PerHost(*large, *huge, wall) / PerHost(*mid, *large, wall);
  double cpu_growth = PerHost(*large, *huge, cpu) / PerHost(*mid, *large, cpu);
  std::string name = ScenarioName(huge->scenario) + ": ";
  PrintTarget(out, name + "wall per host vs at 1000",
              Printf("%.2fx", wall_growth) + " (" + Printf("%.1f", PerHost(*large, *huge, wall) * 1000) +
                  " us)",
              Printf("<= %.1fx", kFlatTolerance), wall_growth <= kFlatTolerance);
  PrintTarget(out, name + "cpu per host vs at 1000",
              Printf("%.2fx", cpu_growth) + " (" + Printf("%.1f", PerHost(*large, *huge, cpu) * 1000) +
                  " us)",
              Printf("<= %.1fx", kFlatTolerance), cpu_growth <= kFlatTolerance);
}

void PrintStateTargets(std::ostream& out, const std::vector<ScenarioResult>& results) {
  for (int hosts : {100, 1000}) {
    const ScenarioResult* on = Find(results, ScenarioKind::kUpdateHttp, hosts);
    const ScenarioResult* off = Find(results, ScenarioKind::kUpdateHttpNoState, hosts);
    if (on == nullptr || off == nullptr) continue;
    std::string name = ScenarioName(on->scenario) + ": state on vs State=0 ";
    double share = on->figures.cpu_ms.median / off->figures.cpu_ms.median;
    PrintTarget(out, name + "cpu", Printf("%+.1f %%", (share - 1) * 100),
                Printf("<= %+.0f %%", (kStateCpuShare - 1) * 100), share <= kStateCpuShare);
    double rss = on->figures.rss_kib.median - off->figures.rss_kib.median;
    PrintTarget(out, name + "rss", Printf("%+.0f KiB", rss), Printf("<= %.0f KiB", kStateRssKib),
                rss <= kStateRssKib);
  }
}

// Rows whose wall time is more than the noise allowed above the baseline's.
void PrintBaselineTargets(std::ostream& out, const std::vector<ScenarioResult>& results) {
  size_t compared = 0;
  std::string slower;
  for (const ScenarioResult& result : results) {
    if (!result.baseline || result.baseline->scenario.kind != result.scenario.kind) continue;
    ++compared;
    double ratio = result.figures.wall_ms.median / result.baseline->figures.wall_ms.median;
    if (ratio > kNotSlower) {
      slower += (slower.empty() ? "" : ", ") + ScenarioName(result.scenario) + " " +
                Printf("%.2fx", ratio);
    }
  }
  if (compared == 0) return;
  PrintTarget(out, "rows slower than the baseline build",
              slower.empty() ? "none of " + std::to_string(compared) : slower,
              Printf("none (> %.2fx)", kNotSlower), slower.empty());
}

// One connection (or TLS session) for all hosts, the ratio to the floor and
// the CPU of the 100-host run.
void PrintUpdateTargets(std::ostream& out, const ScenarioResult& result, double ratio_limit,
                        double cpu_limit_ms) {
  std::string name = ScenarioName(result.scenario) + ": ";
  bool https = UsesHttps(result.scenario);
  std::vector<double> links;
  for (const RunSample& run : result.runs) {
    links.push_back(
        static_cast<double>(https ? run.counts.tls_handshakes : run.counts.provider_connections));
  }
  Spread spread = SpreadOf(links);
  PrintTarget(out, name + (https ? "TLS handshakes" : "provider connections"),
              Printf("%.0f", spread.median) + (spread.min != spread.max ? " (varies)" : ""),
              "exactly 1", spread.min == 1 && spread.max == 1);
  double ratio = result.figures.wall_ms.median / result.floor_ms;
  PrintTarget(out, name + "wall / floor", Printf("%.2fx", ratio), Printf("<= %.2fx", ratio_limit),
              ratio <= ratio_limit);
  double cpu = result.figures.cpu_ms.median;
  PrintTarget(out, name + "cpu", Printf("%.2f ms", cpu), Printf("<= %.0f ms", cpu_limit_ms),
              cpu <= cpu_limit_ms);
}

// Peak RSS at 1000 hosts, and the cost per host from 100 to 1000 hosts
// against that from 10 to 100.
void PrintScaleTargets(std::ostream& out, const std::vector<ScenarioResult>& results,
                       ScenarioKind kind) {
  const ScenarioResult* small = Find(results, kind, 10);
  const ScenarioResult* mid = Find(results, kind, 100);
  const ScenarioResult* large = Find(results, kind, 1000);
  if (large == nullptr) return;
  std::string name = ScenarioName(large->scenario) + ": ";
  double rss_limit = kind == ScenarioKind::kUpdateHttps ? 8192 : 4096;
  PrintTarget(out, name + "peak rss", Printf("%.0f KiB", large->figures.rss_kib.median),
              Printf("<= %.0f KiB", rss_limit), large->figures.rss_kib.median <= rss_limit);
  if (mid == nullptr || small == nullptr) return;
  double small_per_host = (mid->figures.wall_ms.median - small->figures.wall_ms.median) /
                          (mid->scenario.hosts - small->scenario.hosts);
  double large_per_host = (large->figures.wall_ms.median - mid->figures.wall_ms.median) /
                          (large->scenario.hosts - mid->scenario.hosts);
  double growth = large_per_host / small_per_host;
  PrintTarget(out, name + "wall per host vs at 100", Printf("%.2fx", growth),
              Printf("<= %.1fx", kLinearTolerance), growth <= kLinearTolerance);
}

}  // namespace

void PrintTargets(std::ostream& out, const std::vector<ScenarioResult>& results,
                  const TrivialProcess& trivial, const ProgramSizes& sizes) {
  out << "\nTargets (medians; reported, not enforced)\n";
  out << "  " << Pad("what", 44) << Pad("figure", 16) << Pad("target", 16) << "verdict\n";
  if (const ScenarioResult* fresh = Find(results, ScenarioKind::kFresh, 0)) {
    double ratio = fresh->figures.wall_ms.median / trivial.wall_ms;
    PrintTarget(out, "fresh: wall / trivial process", Printf("%.2fx", ratio), "<= 2.00x",
                ratio <= 2.0);
  }
  if (sizes.program > 0) {
    PrintTarget(out, "program size, stripped", std::to_string(sizes.program),
                "< " + std::to_string(kMaxProgramOctets), sizes.program < kMaxProgramOctets);
  }
  PrintCurrentTargets(out, results);
  if (const ScenarioResult* http = Find(results, ScenarioKind::kUpdateHttp, 100)) {
    PrintUpdateTargets(out, *http, kRatioToFloor, 5);
  }
  if (const ScenarioResult* https = Find(results, ScenarioKind::kUpdateHttps, 100)) {
    PrintUpdateTargets(out, *https, 1.3, 15);
  }
  for (ScenarioKind kind :
       {ScenarioKind::kCurrent, ScenarioKind::kUpdateHttp, ScenarioKind::kUpdateHttps}) {
    PrintScaleTargets(out, results, kind);
  }
  for (ScenarioKind kind : {ScenarioKind::kApiCurrent, ScenarioKind::kApiDiffering}) {
    const ScenarioResult* api = Find(results, kind, 100);
    if (api == nullptr) continue;
    std::vector<double> links;
    for (const RunSample& run : api->runs) {
      links.push_back(static_cast<double>(run.counts.provider_tls_connections));
    }
    Spread spread = SpreadOf(links);
    PrintTarget(out, ScenarioName(api->scenario) + ": connections to the API",
                Printf("%.0f", spread.median) + (spread.min != spread.max ? " (varies)" : ""),
                "exactly 1", spread.min == 1 && spread.max == 1);
  }
  PrintStateTargets(out, results);
  PrintBaselineTargets(out, results);
}

}  // namespace bench
