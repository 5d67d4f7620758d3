/*
 * Turns what the host walk did with each host into events and metrics and hands them to
 * events::AnnounceRun. During the walk NoteHostOutcome stores one outcome per host index in the
 * RunState; after it AnnounceRunEvents builds the report from those outcomes, so it has to run
 * once the exit code is final. A file of reported holds carries over between runs and keeps a hold
 * from being announced again.
 */
#include "velmor/run_events.h"

#include <new>
#include <optional>
#include <set>

#include "platform/error.h"
#include "platform/os/clock.h"
#include "platform/os/files.h"
#include "platform/os/run_end.h"
#include "velmor/events/announce.h"
#include "velmor/events/held_reports.h"
#include "velmor/state_rules.h"

namespace velmor {

namespace {

using events::EventKind;
using u_tools::UpdateStatus;

// Has to stay equal to kExitUpdateFailed in run_update.cc, which is local to that file; if they
// differ, a failed run gets no "error" event.
constexpr int32_t kExitError = 6;

// The previous addresses are those DNS gave, the others those the host should have. `index` is not
// checked here and must be a valid position in host_names.
events::HostEvent EventOf(const RunState& run, size_t index, const HostOutcome& outcome,
                          EventKind kind) {
  events::HostEvent event;
  event.kind = kind;
  event.host = run.hosts.host_names[index];
  event.address = outcome.sent_ipv4;
  event.address6 = outcome.sent_ipv6;
  event.previous = outcome.dns_ipv4;
  event.previous6 = outcome.dns_ipv6;
  event.answer = outcome.answer;
  return event;
}

// The holds reported before this run; none when the file cannot be read.
std::set<std::string> ReadHeldReports(const RunState& run) {
  const std::optional<std::string> text = platform::ReadWholeFile(
      run.home_directory.File(events::kHeldReportsFileName), events::kHeldReportsMaxBytes);
  return text ? events::ParseHeldReports(*text) : std::set<std::string>{};
}

// The hosts' events in the order of the walk. `held_now` gets the key of
// every withheld host, so that the file can be brought up to date.
std::vector<events::HostEvent> EventsOf(const RunState& run, std::set<std::string>* held_now) {
  std::vector<events::HostEvent> found;
  std::optional<std::set<std::string>> reported;
  for (const auto& [index, outcome] : run.host_outcomes) {
    if (outcome.kind == HostOutcome::Kind::kSent) {
      found.push_back(
          EventOf(run, index, outcome, EventOfStatus(outcome.status, outcome.by_profile)));
    } else if (outcome.kind == HostOutcome::Kind::kWithheld) {
      if (!reported) reported = ReadHeldReports(run);  // only once a host is withheld
      // The key includes the time and word of the answer, so a later refusal of the same host
      // makes a new key and is announced again.
      const std::string key = events::HeldReportKey(
          run.hosts.host_names[index], FormatUtcTime(outcome.answer_time), outcome.answer_word);
      // Inserted even when already reported: otherwise the file would lose the key after the
      // second run, and the third would announce the same hold again.
      held_now->insert(key);
      if (reported->count(key) == 0) found.push_back(EventOf(run, index, outcome, EventKind::kHeld));
    }
  }
  return found;
}

// Brings the file of reported holds in step with this run's withheld hosts:
// written only when that changes what it holds (so no file is made for none).
void UpdateHeldReports(const RunState& run, const std::set<std::string>& held_now) {
  // A missing file reads as an empty set. With nothing withheld both sides are then equal and
  // nothing is written; with one old key in the file and nothing withheld, the file is rewritten
  // without it.
  if (ReadHeldReports(run) == held_now) return;
  try {
    platform::WriteWholeFile(run.home_directory.File(events::kHeldReportsFileName),
                             events::FormatHeldReports(held_now),
                             platform::NewFileAccess::kAsFolder);
  } catch (const platform::Error& error) {
    ReportDiagnostic(error.message());
  }
}

std::vector<events::HostMetrics> MetricsOf(const RunState& run) {
  std::vector<events::HostMetrics> hosts;
  for (const auto& [index, outcome] : run.host_outcomes) {
    events::HostMetrics host;
    host.host = run.hosts.host_names[index];
    host.last_answer_time = outcome.answer_time;
    host.last_answer = outcome.answer_word;
    host.held = outcome.kind == HostOutcome::Kind::kWithheld;
    host.current = outcome.kind == HostOutcome::Kind::kCurrent;
    hosts.push_back(std::move(host));
  }
  return hosts;
}

}  // namespace

// Must be called while the host is still the one being handled, because the host_* fields of the
// run are overwritten for the next one. A second call for the same index replaces the first
// outcome.
void NoteHostOutcome(RunState& run, size_t index, HostOutcome::Kind kind, UpdateStatus status,
                     const HostRecord* record) {
  if (!run.settings.events.any()) return;
  HostOutcome outcome;
  outcome.kind = kind;
  outcome.status = status;
  outcome.sent_ipv4 = run.ManagesIPv4() ? run.public_address : "";
  // Unlike IPv4, this is the host's own address, since a host's IPv6 suffix can make it differ
  // from the public one.
  outcome.sent_ipv6 = run.ManagesIPv6() ? run.host_ipv6_address : "";
  outcome.dns_ipv4 = run.ManagesIPv4() ? run.host_dns_address : "";
  outcome.dns_ipv6 = run.ManagesIPv6() ? run.host_dns_ipv6_address : "";
  outcome.by_profile =
      index < run.host_providers.size() && run.host_providers[index].provider != nullptr;
  if (kind == HostOutcome::Kind::kSent) {
    outcome.answer = run.dry_run ? "" : run.last_answer;
    outcome.answer_time = platform::NowUtcSeconds();
    outcome.answer_word = std::string(AnswerWord(status));
  } else {
    // Without a record from the caller the state is asked; with "State=0" there is none, and
    // answer time and word keep their defaults.
    if (record == nullptr && run.state) record = run.state->Find(run.hosts, index);
    if (record != nullptr && record->answer != kCurrentAnswer) {
      outcome.answer_time = record->time;
      outcome.answer_word = record->answer;
    }
  }
  run.host_outcomes[index] = std::move(outcome);
}

// The event of an answer follows what the answer makes later runs do: a
// hold is a refusal, a back-off a back-off. An answer a profile's rules do
// not read is a refusal too; under dyndns2 it counts as good.
EventKind EventOfStatus(UpdateStatus status, bool by_profile) {
  switch (RuleAfter(status)) {
    case HostRule::kHold:
      return EventKind::kRefused;
    case HostRule::kBackOff:
      return EventKind::kBackOff;
    case HostRule::kNoRepeat:
      return EventKind::kNoChange;
    case HostRule::kNone:
      break;
  }
  // Only statuses whose rule is kNone get here: kUnrecognised gives kRefused with a profile and
  // kUpdated without one.
  return status == UpdateStatus::kUnrecognised && by_profile ? EventKind::kRefused
                                                              : EventKind::kUpdated;
}

void AnnounceRunEvents(RunState& run) {
  const events::EventSettings& settings = run.settings.events;
  if (!settings.any()) return;
  try {
    events::RunReport report;
    report.exit_code = run.exit_code;
    report.finished_at = platform::NowUtcSeconds();
    report.finished_at_text = FormatUtcTime(report.finished_at);
    // Measured on the steady clock, so a change of the system time during the run does not distort
    // it.
    report.duration_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - run.started).count();
    report.version = VELMOR_VERSION;
    std::set<std::string> held_now;
    if (settings.wants_events()) report.events = EventsOf(run, &held_now);
    // Added even when wants_events() is false, and with no host name, since it concerns the whole
    // run.
    if (run.exit_code == kExitError) {
      events::HostEvent error;
      error.kind = EventKind::kError;
      report.events.push_back(std::move(error));
    }
    report.hosts = MetricsOf(run);
    events::AnnounceOptions options;
    options.dry_run = run.dry_run;
    options.diagnostic = ReportDiagnostic;
    if (platform::RunDeadline() != platform::RunClock::time_point::max()) {
      options.deadline = platform::RunDeadline();
    }
    events::AnnounceRun(settings, report, options);
    // The file follows the announcement, so a hold stays unreported if AnnounceRun raises. Without
    // wants_events() held_now was never filled, and writing it would erase the keys of earlier
    // runs.
    if (settings.wants_events() && !run.dry_run) UpdateHeldReports(run, held_now);
  } catch (const platform::Error& error) {
    // A failure here becomes a diagnostic line only; the exit code stays as the update left it.
    ReportDiagnostic(error.kind() + ": " + error.message());
  } catch (const std::bad_alloc&) {
    ReportDiagnostic("EOutOfMemory: Zu wenig Arbeitsspeicher");
  }
}

}  // namespace velmor
