/// The bench's figures and how they are printed: median, minimum and maximum
/// per scenario, the floor and the ratio to it, what the bed counted, and the
/// targets beside the figures with a verdict. Targets are reported, never
/// enforced: nothing here fails.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "program_runner.h"
#include "scenario.h"

namespace bench {

struct Spread {
  double median = 0;
  double min = 0;
  double max = 0;
};

Spread SpreadOf(std::vector<double> values);

/// Wall, CPU (user+sys) and peak RSS of a set of runs.
struct RunFigures {
  Spread wall_ms;
  Spread cpu_ms;
  Spread rss_kib;
};

RunFigures FiguresOf(const std::vector<LaunchResult>& runs);

/// The runs of one program in one scenario.
struct Measurement {
  Scenario scenario;
  std::vector<RunSample> runs;
  std::vector<double> exchange_ms;      // the floor client's runs: wall
  std::vector<double> exchange_cpu_ms;  // and the client's CPU
  RunFigures figures;
  double floor_ms = 0;      // trivial process start + median of the floor client
  double floor_cpu_ms = 0;  // trivial process CPU + median CPU of the floor client
  // A second floor where the scenario has one (scenario.h, SecondFloorPlan):
  // its runs and the trivial process start + their median.
  std::vector<double> second_exchange_ms;
  double second_floor_ms = 0;
  size_t failed_runs = 0;
  std::string first_problem;
};

struct ScenarioResult : Measurement {
  /// The baseline program's runs of the same row, made in the same loop.
  std::optional<Measurement> baseline;
};

/// Octets of the programs once stripped; 0 where not known.
struct ProgramSizes {
  int64_t program = 0;
  int64_t baseline = 0;
};

/// The trivial process that the floor starts with (/bin/true).
struct TrivialProcess {
  double wall_ms = 0;
  double cpu_ms = 0;
};

/// Fills figures, the floor and the failure fields of `result`.
void Summarize(const TrivialProcess& trivial, Measurement* result);

struct Reference {
  std::string name;
  RunFigures figures;
};

void PrintReferences(std::ostream& out, const std::vector<Reference>& references);
void PrintRunTable(std::ostream& out, const std::vector<ScenarioResult>& results,
                   const TrivialProcess& trivial);
void PrintCountTable(std::ostream& out, const std::vector<ScenarioResult>& results);
void PrintGrowth(std::ostream& out, const std::vector<ScenarioResult>& results);
/// What managing IPv6 too costs: each dual-stack run against the IPv4-only
/// update-http run with as many hosts.
void PrintDualStackCost(std::ostream& out, const std::vector<ScenarioResult>& results);
void PrintSizes(std::ostream& out, const ProgramSizes& sizes, const std::string& baseline_label);
/// Each row of this build beside the baseline's, with the ratios.
void PrintBaselineTable(std::ostream& out, const std::vector<ScenarioResult>& results,
                        const std::string& baseline_label);
/// update-http with the state file against the same run with State=0.
void PrintStateCost(std::ostream& out, const std::vector<ScenarioResult>& results);
void PrintTargets(std::ostream& out, const std::vector<ScenarioResult>& results,
                  const TrivialProcess& trivial, const ProgramSizes& sizes);

}  // namespace bench
