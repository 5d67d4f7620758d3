#include "velmor/host_walk.h"

#include <optional>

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
HostOutcome SendOrShow(RunState& run, size_t i) {
  if (!run.dry_run) return UpdateHost(run, i);
  return ShowUpdateRequest(run, i);
}

// A dry run records too: the records are only counted, never written. A
// host whose request could not be built keeps its record.
void SendAndRecord(RunState& run, StateStore& state, size_t i, int64_t now) {
  const HostOutcome outcome = SendOrShow(run, i);
  if (!outcome.sent) return;
  state.Record(i, RecordOfAnswer(outcome.status, SentIPv4(run), SentIPv6(run), now,
                                 outcome.back_off_seconds));
}

// Each host's provider. A host whose provider cannot be used gets a line on
// standard error and exit code 9, and is left out of the walk.
void ResolveProviders(RunState& run) {
  run.host_providers.clear();
  for (size_t i = 0; i < run.hosts.size(); ++i) {
    run.host_providers.push_back(ResolveHostProvider(run.settings, run.hosts, i));
    const HostProvider& resolved = run.host_providers.back();
    if (resolved.problem) {
      ReportDiagnostic(*resolved.problem + "; Host" + std::to_string(i) + " (" +
                       run.hosts.host_names[i] + ") is not updated");
      run.RecordOutcome(kExitSettingsIncomplete);
    } else if (resolved.provider) {
      run.hosts.request_identities[i] = resolved.provider->Identity();
    }
  }
}

// The host's addresses as its provider's record holds them, where the
// provider can tell (an API), else as the DNS server answers. False when the
// provider's read already settled the host: a read that was refused (its
// answer is reported and recorded as an update's would be) or a host that
// cannot be handled as configured (9).
bool FindHostAddresses(RunState& run, size_t i, u_tools::DnsLookup& dns, int64_t now) {
  const std::string& host_name = run.hosts.host_names[i];
  std::optional<u_tools::providers::HeldAddresses> held;
  if (u_tools::providers::Provider* provider = run.host_providers[i].provider.get()) {
    HostExchange exchange(run);
    held = provider->FindRecord(HostFactsOf(run, i), exchange);
  }
  if (held && held->problem) {
    ReportDiagnostic("Host" + std::to_string(i) + " (" + host_name + ") is not updated: " +
                     *held->problem);
    run.RecordOutcome(kExitSettingsIncomplete);
    return false;
  }
  if (held && held->refusal) {
    const HostOutcome outcome = ReportProviderAnswers(run, i, {*held->refusal});
    if (run.state) {
      run.state->Record(i, RecordOfAnswer(outcome.status, SentIPv4(run), SentIPv6(run), now,
                                          outcome.back_off_seconds));
    }
    return false;
  }
  if (run.ManagesIPv4()) {
    run.host_dns_address = held ? held->ipv4.value_or("") : dns.LookupHostAddress(host_name);
  }
  if (run.ManagesIPv6()) {
    run.host_dns_ipv6_address =
        held ? held->ipv6.value_or("") : dns.LookupHostIPv6Address(host_name);
  }
  return true;
}

// For a host whose provider reads the record itself: true, with its line,
// when a hold or a running back-off keeps it back, so that not even the read
// is sent (a refused token read on every run is what gets accounts blocked).
bool WithheldBeforeRead(RunState& run, size_t i, int64_t now) {
  const u_tools::providers::Provider* provider = run.host_providers[i].provider.get();
  if (!provider || !provider->ReadsRecord() || !run.state || run.settings.force) return false;
  const HostRecord* record = run.state->Find(run.hosts, i);
  if (!record) return false;
  const std::string& host_name = run.hosts.host_names[i];
  if (record->rule == HostRule::kHold) {
    ReportLine(run, HeldLine(i, host_name, *record));
    run.RecordOutcome(
        ExitCodeFor(StatusOfWord(record->answer).value_or(u_tools::UpdateStatus::kBadAuth)));
    return true;
  }
  if (record->rule == HostRule::kBackOff && now < record->rule_end) {
    ReportLine(run, BackedOffLine(i, host_name, *record));
    run.RecordOutcome(ExitCodeFor(
        StatusOfWord(record->answer).value_or(u_tools::UpdateStatus::kServerError)));
    return true;
  }
  return false;
}

// A host that a hold or a back-off keeps from being sent: its comparison
// lines, `line`, and the exit code of the answer that keeps it (`fallback`
// when the recorded answer is no word velmor knows).
void ReportWithheld(RunState& run, const std::string& line, const HostRecord& record,
                    u_tools::UpdateStatus fallback) {
  ReportComparedAddresses(run);
  ReportLine(run, line);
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
  ResolveProviders(run);
  for (size_t i = 0; i < run.hosts.size(); ++i) {
    if (run.host_providers[i].problem) continue;
    ReportMissingIPv6Placeholder(run, i);
    if (run.ManagesIPv6() && !ChooseHostIPv6Address(run, i)) continue;
    if (WithheldBeforeRead(run, i, now)) continue;
    if (!FindHostAddresses(run, i, dns, now)) continue;
    bool current = true;
    if (run.ManagesIPv4()) current = run.host_dns_address == run.public_address;
    if (run.ManagesIPv6()) {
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
