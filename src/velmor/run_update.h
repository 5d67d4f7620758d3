/// The update run: one start of the program, from the configuration to the
/// exit code.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/http/http_client.h"
#include "platform/os/console.h"
#include "platform/os/files.h"
#include "platform/response_buffer.h"
#include "velmor/host_provider.h"
#include "velmor/host_outcome.h"
#include "velmor/settings.h"
#include "velmor/state_store.h"

namespace velmor {

/// The exit code of a host that needed no update (see RunUpdate).
inline constexpr int32_t kExitNothingToDo = 1;

/// The exit code of a configuration that could not be completed or used
/// (see RunUpdate).
inline constexpr int32_t kExitSettingsIncomplete = 9;

/// The exit code after one more outcome of a run: the more serious of
/// `so_far` and `outcome`, in this order: an error (6), a missing setting
/// (8, 7), a refusal by the provider (11 to 19) or an answer its profile does
/// not recognise (10), a configuration that could
/// not be completed (9), the host's 0 or 1. Between outcomes of the same rank
/// the later one wins, so the last refusal and the last host's 0 or 1 count.
int32_t ExitCodeAfter(int32_t so_far, int32_t outcome);

/// Everything that lives for the length of one run.
struct RunState {
  int32_t exit_code = 0;  // changed only through RecordOutcome
  // The open home directory, through which the files in it are reached.
  platform::Directory home_directory;
  platform::FileLocation config_file{""};
  platform::FileLocation log_file{""};
  platform::FileLocation state_file{""};  // velmor.state in the home directory
  std::string state_lock_path;  // the lock file, where the system needs one
  UpdateSettings settings;
  HostEntries hosts;
  std::string public_address;    // the service's answer, its line end removed
  std::string host_dns_address;  // of the host being handled
  std::string public_ipv6_address;    // canonical; empty unless IPv6 is managed
  std::string host_dns_ipv6_address;  // of the host being handled, canonical
  // The IPv6 address the host being handled should have: the public one, or
  // the public prefix with the host's IPv6 suffix; canonical.
  std::string host_ipv6_address;
  // A dry run (--dry-run) writes no file and sends no update: ReportLine
  // writes the console only and counts the lines the log would have got.
  bool dry_run = false;
  mutable size_t log_lines_held = 0;
  // Reused by every host update, so cookies and a kept connection carry over.
  std::unique_ptr<platform::HttpClient> update_client =
      std::make_unique<platform::HttpClient>();
  platform::ResponseBuffer response;
  // Force=1 was read and could not be reset in the file.
  bool force_not_reset = false;
  // Each host's provider, resolved when the host walk starts.
  std::vector<HostProvider> host_providers;
  // What earlier runs recorded; null with "State=0" or before the host walk.
  std::unique_ptr<StateStore> state;
  // For "[Events]" only (run_events.h): when the run began, the answer text
  // of the last update sent, and what the walk did with each host by index.
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::string last_answer;
  std::map<size_t, HostOutcome> host_outcomes;

  void RecordOutcome(int32_t outcome) { exit_code = ExitCodeAfter(exit_code, outcome); }

  // The address families the run keeps in step: IPv4 with "MyIPUrl" or
  // "MyIPInterface", IPv6 with "MyIPv6Url" or "MyIPv6Interface"; both for a
  // dual-stack run.
  bool ManagesIPv4() const {
    return !settings.public_address_url.empty() || !settings.ipv4_interface.empty();
  }
  bool ManagesIPv6() const {
    return !settings.public_ipv6_url.empty() || !settings.ipv6_interface.empty();
  }
};

/// Writes `text` as one console line and then, when the log flag is on, as one
/// line of the run log (in a dry run it only counts that line). Raises when
/// either write fails. `priority` matters only to the journal (console.h).
void ReportLine(const RunState& run, const std::string& text,
                platform::LinePriority priority = platform::LinePriority::kInfo);

/// A configuration file that exists but cannot be read loads as an empty one:
/// one line on standard error names the cause and, when the file belongs to
/// another user than the one velmor runs as, the owner and the chown that
/// hands it to the account. Returns whether it said so.
bool ReportUnreadableConfiguration(const platform::FileLocation& file);

/// Writes "velmor: " and `line` as one line on standard error, where the run
/// explains what standard output keeps to itself; never a URL or a secret.
void ReportDiagnostic(const std::string& line);

/// Performs one update run and returns the process exit code, the most
/// serious outcome (ExitCodeAfter): 6 an error ended the run, 8 no
/// public-address URL set, 7 no DNS server set, 11 to 19 the provider refused
/// an update (the last refusal), 9 the configuration could not be completed or
/// "Force" not reset or a named home directory cannot be used or "UserAgent"
/// cannot be sent, else from the last host: 0 updated ("good" or an
/// unrecognised answer) or no host configured, 1 nothing to do ("nochg" or
/// the host is current). The usage text and the version end with 0, a command
/// line that cannot be used with 2. A dry run ends with the code the run would
/// give if every update it would send were answered "good".
int RunUpdate(int argc, char** argv);

}  // namespace velmor
