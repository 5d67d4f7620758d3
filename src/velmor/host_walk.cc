#include "velmor/host_walk.h"

#include "platform/os/clock.h"
#include "u_tools/dns_lookup.h"
#include "velmor/host_update.h"
#include "velmor/state_report.h"
#include "velmor/state_rules.h"

namespace velmor {

namespace {

void ReportCurrent(RunState& run, size_t i) {
  ReportLine(run, "Host" + std::to_string(i) + ": IP = Own public IP - No update needed");
  run.RecordOutcome(kExitNothingToDo);
}

// The addresses an update of this host sends, per family ("" when not
// managed); the IPv6 one is the host's own (its suffix applied).
std::string SentIPv4(const RunState& run) { return run.ManagesIPv4() ? run.public_address : ""; }
std::string SentIPv6(const RunState& run) {
  return run.ManagesIPv6() ? run.host_ipv6_address : "";
}

// Sends the update of host i; a dry run shows it instead and goes on as though
// the provider had answered "good".
u_tools::UpdateStatus SendOrShow(RunState& run, size_t i) {
  if (!run.dry_run) return UpdateHost(run, i);
  ShowUpdateRequest(run, i);
  return u_tools::UpdateStatus::kGood;
}

// A dry run records too: the records are only counted, never written.
void SendAndRecord(RunState& run, StateStore& state, size_t i, int64_t now) {
  const u_tools::UpdateStatus status = SendOrShow(run, i);
  const HostRecord record = RecordOfAnswer(status, SentIPv4(run), SentIPv6(run), now);
  if (record.rule == HostRule::kHold) {
    // Later runs skip the host without a word beyond their own line.
    ReportDiagnostic("Host" + std::to_string(i) + " (" + run.hosts.host_names[i] +
                     ") is now held after \"" + record.answer +
                     "\": later runs send nothing for it until its settings change or "
                     "Force=1 is set");
  }
  state.Record(i, record);
}

// A host that a hold or a back-off keeps from being sent: its comparison
// lines, `line`, and the exit code of the answer that keeps it (`fallback`
// when the recorded answer is no word velmor knows).
void ReportWithheld(RunState& run, const std::string& line, const HostRecord& record,
                    u_tools::UpdateStatus fallback) {
  ReportComparedAddresses(run);
  ReportLine(run, line, platform::LinePriority::kWarning);
  run.RecordOutcome(ExitCodeFor(StatusOfWord(record.answer).value_or(fallback)));
}

// Host i as the state's rules have it; the host's DNS addresses are known.
void HandleWithState(RunState& run, StateStore& state, size_t i, bool current, int64_t now) {
  const std::string& host_name = run.hosts.host_names[i];
  const HostRecord* record = state.Find(run.hosts, i);
  const std::string sent_ipv4 = SentIPv4(run);
  const std::string sent_ipv6 = SentIPv6(run);
  HostFacts facts;
  facts.current = current;
  facts.force = run.settings.force;
  facts.sent_ipv4 = sent_ipv4;
  facts.sent_ipv6 = sent_ipv6;
  facts.now = now;
  facts.refresh_days = run.settings.refresh_days;
  switch (DecideHost(record, facts)) {
    case HostAction::kSend:
      SendAndRecord(run, state, i, now);
      return;
    case HostAction::kRefresh:
      ReportLine(run, RefreshLine(i, host_name, *record, run.settings.refresh_days));
      SendAndRecord(run, state, i, now);
      return;
    case HostAction::kCurrent:
      ReportCurrent(run, i);
      return;
    case HostAction::kFirstSeenCurrent: {
      ReportCurrent(run, i);
      HostRecord seen;
      seen.time = now;
      seen.answer = kCurrentAnswer;
      state.Record(i, seen);
      return;
    }
    case HostAction::kHeld:
      ReportWithheld(run, HeldLine(i, host_name, *record), *record,
                     u_tools::UpdateStatus::kBadAuth);
      return;
    case HostAction::kBackedOff:
      ReportWithheld(run, BackedOffLine(i, host_name, *record), *record,
                     u_tools::UpdateStatus::kServerError);
      return;
    case HostAction::kNoRepeat:
      ReportComparedAddresses(run);
      ReportLine(run, NoRepeatLine(i, host_name, *record,
                                   AddressesText(run.ManagesIPv4() ? run.host_dns_address : "",
                                                 run.ManagesIPv6() ? run.host_dns_ipv6_address
                                                                   : "")));
      run.RecordOutcome(kExitNothingToDo);
      return;
  }
}

}  // namespace

void WalkHosts(RunState& run) {
  u_tools::DnsLookup dns(run.settings.dns_server);  // one per run: its name is resolved once
  const int64_t now = platform::NowUtcSeconds();
  for (size_t i = 0; i < run.hosts.size(); ++i) {
    const std::string& host_name = run.hosts.host_names[i];
    ReportMissingIPv6Placeholder(run, i);
    if (run.ManagesIPv6() && !ChooseHostIPv6Address(run, i)) continue;
    bool current = true;
    if (run.ManagesIPv4()) {
      run.host_dns_address = dns.LookupHostAddress(host_name);
      current = run.host_dns_address == run.public_address;
    }
    if (run.ManagesIPv6()) {
      run.host_dns_ipv6_address = dns.LookupHostIPv6Address(host_name);
      current = current && run.host_dns_ipv6_address == run.host_ipv6_address;
    }
    if (run.state) {
      HandleWithState(run, *run.state, i, current, now);
    } else if (!current || run.settings.force) {
      SendOrShow(run, i);
    } else {
      ReportCurrent(run, i);
    }
  }
}

}  // namespace velmor
