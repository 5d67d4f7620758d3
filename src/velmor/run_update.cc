#include "velmor/run_update.h"

#include <chrono>
#include <exception>
#include <new>
#include <optional>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/console.h"
#include "platform/error.h"
#include "platform/os/files.h"
#include "platform/os/ownership.h"
#include "platform/os/process.h"
#include "platform/os/run_end.h"
#include "platform/trace.h"
#include "u_tools/public_address.h"
#include "u_tools/public_address_services.h"
#include "u_tools/run_log.h"
#include "velmor/home_directory.h"
#include "velmor/host_walk.h"
#include "velmor/program_info.h"
#include "velmor/run_events.h"
#include "velmor/state_report.h"

namespace velmor {

namespace {

constexpr int32_t kExitInformationShown = 0;
constexpr int32_t kExitUpdateFailed = 6;
constexpr int32_t kExitNoDnsServer = 7;
constexpr int32_t kExitNoPublicAddressUrl = 8;
constexpr int32_t kExitFirstRefusal = 11;
constexpr int32_t kExitLastRefusal = 19;

// The rank of an exit code in ExitCodeAfter; higher is more serious.
int SeriousnessOf(int32_t code) {
  if (code == kExitUpdateFailed) return 4;
  if (code == kExitNoPublicAddressUrl || code == kExitNoDnsServer) return 3;
  if (code >= kExitFirstRefusal && code <= kExitLastRefusal) return 2;
  if (code == kExitAnswerNotUnderstood) return 2;
  if (code == kExitSettingsIncomplete) return 1;
  return 0;
}

// The configuration argument names the configuration when it is an existing
// file. Otherwise the default path stays, and standard error says so, since
// the default file may hold other hosts and accounts.
void ChooseConfigurationFile(RunState& run, const CommandLine& command_line) {
  if (!command_line.configuration) return;
  const std::string& argument = *command_line.configuration;
  if (platform::IsExistingFile(argument)) {
    run.config_file = argument;
    platform::WriteConsoleLine("Use INI-File " + argument);
  } else {
    const std::string reason =
        platform::ReadFailureReason(argument).value_or("not a regular file");
    ReportDiagnostic("configuration file '" + argument + "' not found (" + reason +
                     "); using '" + run.config_file.path + "'");
  }
}

// The failed write of `key` (the error's message names the file and the
// reason), with what it means beyond this run's exit code.
void ReportFailedConfigurationWrite(const platform::Error& error, const std::string& key,
                                    const UpdateSettings& settings) {
  std::string line = error.message();
  if (key != kForceKey) {
    line += "; the settings after " + key + " were not loaded";
  } else if (settings.force) {
    line += "; Force stays on";
  }
  ReportDiagnostic(line);
}

// The run's address of one family: from the interface its key names, which
// stands in for the URL key, else from the services the URL key names.
std::string PublicAddressOf(const RunState& run, const char* setting_name,
                            const std::string& urls, const std::string& interface_name,
                            platform::AddressFamily family) {
  if (!interface_name.empty()) {
    return u_tools::InterfaceAddressText(interface_name, family,
                                         run.settings.allow_private_address);
  }
  const u_tools::AddressServices services{setting_name, urls, family,
                                          run.settings.address_agreement};
  return u_tools::AskAddressServices(
      services, [family](const std::string& url) { return u_tools::FetchUrlText(url, family); },
      ReportDiagnostic);
}

// A Force that cannot be reset in the file is honoured once: the state
// remembers the file as it was, and a later run that finds it unchanged runs
// as without Force.
void ApplyRememberedForce(RunState& run) {
  if (!run.force_not_reset) return;
  const std::optional<std::string> stamp = platform::FileStamp(run.config_file);
  if (!stamp) return;
  if (const ForceRecord* force = run.state->FindForce(*stamp)) {
    run.settings.force = false;
    ReportDiagnostic("Force=1 in '" + run.config_file.path + "' was honoured at " +
                     LocalTimeText(force->time) +
                     " and could not be reset; the file is unchanged since, so this run " +
                     "sends as without Force (edit the file to force again)");
  } else {
    run.state->RememberForce({*stamp, platform::NowUtcSeconds()});
  }
}

// The update phase: public address, host walk and the closing line. Returns
// normally when a required setting is missing; raises every failure.
void RunUpdatePhase(RunState& run) {
  if (!run.ManagesIPv4() && !run.ManagesIPv6()) {
    platform::WriteConsoleLine("No MyIPUrl is set. Update aborted.",
                               platform::LinePriority::kWarning);
    // VELMOR_EXAMPLES_DIR is the build's, a string literal ("" for none).
    if (*VELMOR_EXAMPLES_DIR != '\0') {
      ReportDiagnostic("fill in " + run.config_file.path + "; " VELMOR_EXAMPLES_DIR
                       " holds a configuration for each provider");
    }
    run.RecordOutcome(kExitNoPublicAddressUrl);
    return;
  }
  if (run.ManagesIPv4()) {
    run.public_address = PublicAddressOf(run, "MyIPUrl", run.settings.public_address_url,
                                         run.settings.ipv4_interface,
                                         platform::AddressFamily::kIPv4);
  }
  if (run.ManagesIPv6()) {
    run.public_ipv6_address = PublicAddressOf(run, "MyIPv6Url", run.settings.public_ipv6_url,
                                              run.settings.ipv6_interface,
                                              platform::AddressFamily::kIPv6);
  }
  if (run.settings.dns_server.empty() && NeedsDnsServer(run.hosts)) {
    platform::WriteConsoleLine("No DNSServer is set. Update aborted.", platform::LinePriority::kWarning);
    run.RecordOutcome(kExitNoDnsServer);
    return;
  }
  if (run.ManagesIPv4()) ReportLine(run, "Own public IP: " + run.public_address);
  if (run.ManagesIPv6()) ReportLine(run, "Own public IPv6: " + run.public_ipv6_address);
  ReportLine(run, "Hosts to update: " + std::to_string(run.hosts.size()));
  if (run.settings.keep_state) {
    run.state = std::make_unique<StateStore>(run.home_directory, run.state_lock_path,
                                             run.config_file);
    run.state->Load(platform::NowUtcSeconds());
    ApplyRememberedForce(run);
  }
  WalkHosts(run);
  // A stop that came after the last wait still ends the run as stopped.
  if (platform::RunStopRequested()) platform::RaiseIfRunEnded();
  ReportLine(run, "Updateprozess finished");
}

// What a dry run held back from the configuration file, on standard output.
void ReportHeldWrites(const RunState& run, const std::vector<platform::RecordedWrite>& writes) {
  for (const platform::RecordedWrite& write : writes) {
    std::string verb = "would add ";
    std::string place = " to ";
    if (write.replaces_value) {
      verb = write.key == kForceKey ? "would reset " : "would set ";
      place = " in ";
    }
    platform::WriteConsoleLine(verb + "[" + write.section + "] " + write.key + "=" +
                               write.value + place + run.config_file.path);
  }
}

// "1 line", "2 lines".
std::string CountOf(size_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// What a dry run held back from the state file and the log, after its last
// line.
void ReportHeldRunFiles(const RunState& run) {
  if (run.state && run.state->changed_records() > 0) {
    platform::WriteConsoleLine("would write " +
                               CountOf(run.state->changed_records(), "host record") + " to " +
                               run.state_file.path);
  }
  if (run.log_lines_held == 0) return;
  platform::WriteConsoleLine("would append " + CountOf(run.log_lines_held, "line") + " to " +
                             run.log_file.path);
}

void ReportFailure(RunState& run, const std::string& kind, const std::string& message) {
  ReportLine(run, "Finished with errors", platform::LinePriority::kError);
  ReportLine(run, kind + ": " + message, platform::LinePriority::kError);
  run.RecordOutcome(kExitUpdateFailed);
}

int32_t Run(int argc, char** argv) {
  const platform::RunClock::time_point started = platform::RunClock::now();
  const std::vector<std::string> arguments = platform::CommandLineArguments(argc, argv);
  // A command line that cannot be used ends the run before anything else.
  const CommandLine command_line = ReadCommandLine(
      arguments, [](const std::string& path) { return platform::IsExistingFile(path); });
  if (command_line.usage_error) {
    ReportUsageError(command_line);
    return kExitUsageError;
  }
  const HomeDirectory home = FindHomeDirectory();
  if (AnswerInformationRequest(command_line, home)) return kExitInformationShown;
  if (command_line.verbose) platform::SetTraceSink(platform::WriteTraceLine);
  if (platform::TraceOn()) {
    platform::Trace("home directory " + home.path + " (" + DescribeOrigin(home.origin) + ")");
  }
  std::optional<platform::Directory> home_directory = EnterHomeDirectory(home);
  if (!home_directory) return kExitSettingsIncomplete;
  if (command_line.status) return ShowStatus(command_line, *home_directory);
  if (command_line.forget) {
    return ForgetHost(*home_directory, *command_line.forget, platform::NowUtcSeconds());
  }

  // From here on a stop request ends the run through its error path, which
  // keeps the state learnt so far.
  platform::CatchStopRequests();
  RunState run;
  run.dry_run = command_line.dry_run;
  run.home_directory = *std::move(home_directory);
  run.log_file = run.home_directory.File("log.txt");
  run.config_file = run.home_directory.File("velmor.ini");
  run.state_file = run.home_directory.File(kStateFileName);
  run.state_lock_path = run.home_directory.File(kStateLockFileName).path;

  ChooseConfigurationFile(run, command_line);
  if (platform::TraceOn()) platform::Trace("configuration file " + run.config_file.path);
  ReportUnreadableConfiguration(run.config_file);

  std::string written_key;
  std::vector<platform::RecordedWrite> held_writes;
  try {
    LoadSettings(run.config_file, run.settings, run.hosts, &written_key,
                 run.dry_run ? &held_writes : nullptr);
  } catch (const platform::Error& error) {
    // The run goes on with what was loaded before the failing key.
    ReportFailedConfigurationWrite(error, written_key, run.settings);
    run.force_not_reset = written_key == kForceKey && run.settings.force;
    run.RecordOutcome(kExitSettingsIncomplete);
  }
  ReportHeldWrites(run, held_writes);
  platform::SetRunDeadline(started + std::chrono::seconds(run.settings.run_seconds),
                           std::chrono::seconds(run.settings.run_seconds));
  if (const std::optional<std::string> problem = UserAgentProblem(run.settings.user_agent)) {
    // Sending a header the provider may read as a broken client could block
    // the account, so nothing is sent at all.
    ReportDiagnostic("UserAgent in '" + run.config_file.path + "' cannot be sent: " + *problem +
                     "; no request was sent");
    run.RecordOutcome(kExitSettingsIncomplete);
    return run.exit_code;
  }
  platform::SetUserAgent(run.settings.user_agent);

  // A report that fails (a console gone with the terminal that sent SIGHUP)
  // is raised only after the state has been written.
  std::exception_ptr report_failure;
  try {
    try {
      RunUpdatePhase(run);
    } catch (const platform::Error& error) {
      ReportFailure(run, error.kind(), error.message());
    } catch (const std::bad_alloc&) {
      ReportFailure(run, "EOutOfMemory", "Zu wenig Arbeitsspeicher");
    }
  } catch (...) {
    report_failure = std::current_exception();
  }
  // Also after an error: the hosts handled before it keep their records.
  if (run.state && !run.dry_run) run.state->Commit(run.hosts);
  if (report_failure) std::rethrow_exception(report_failure);
  if (run.dry_run) ReportHeldRunFiles(run);
  AnnounceRunEvents(run);  // within what is left of the run's time; none once stopped
  return run.exit_code;
}

}  // namespace

int32_t ExitCodeAfter(int32_t so_far, int32_t outcome) {
  return SeriousnessOf(outcome) >= SeriousnessOf(so_far) ? outcome : so_far;
}

bool ReportUnreadableConfiguration(const platform::FileLocation& file) {
  if (!platform::IsExistingFile(file)) return false;
  const std::optional<std::string> reason = platform::ReadFailureReason(file);
  if (!reason) return false;
  std::string line = "cannot read configuration file '" + file.path + "': " + *reason;
  const std::optional<platform::FileOwners> owners = platform::OwnersOf(file);
  if (owners && owners->file_user != owners->process_user) {
    // Typically a root-owned file after an administrator's copy as root.
    const std::string account = owners->process_user + ":" + owners->process_group;
    line += "; it belongs to " + owners->file_user + ":" + owners->file_group +
            " and velmor runs as " + account + "; give it to the account: chown " + account +
            " " + file.path;
  }
  ReportDiagnostic(line);
  return true;
}

void ReportDiagnostic(const std::string& line) {
  platform::WriteErrorLine("velmor: " + line);
}

void ReportLine(const RunState& run, const std::string& text, platform::LinePriority priority) {
  platform::WriteConsoleLine(text, priority);
  if (!run.settings.log_updates) return;
  if (run.dry_run) {
    ++run.log_lines_held;
  } else {
    u_tools::AppendLogLine(run.log_file, text);
  }
}

int RunUpdate(int argc, char** argv) {
  // The user's case mapping for answers is taken when an answer needs it
  // (platform::LowerCaseForLocale).
  platform::PrepareConsole();
  try {
    return Run(argc, argv);
  } catch (const platform::Error& error) {
    // A report failed while an earlier failure was being reported (a log or a
    // console that stays unwritable); the run's objects are released by now.
    platform::WriteErrorLine(error.kind() + ": " + error.message());
  } catch (const std::bad_alloc&) {
    platform::WriteErrorLine("EOutOfMemory: Zu wenig Arbeitsspeicher");
  }
  return kExitUpdateFailed;
}

}  // namespace velmor
