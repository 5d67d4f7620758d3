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

// What the walk learnt of a host besides the run's state: the lowest TTL of
// its DNS answers (0: no record), and the run's UserAgent as a record names it.
struct HostDns {
  uint32_t ttl = 0;
  const std::string* agent = nullptr;
};

// The DNS addresses of the families in use ("" for the others).
std::string DnsIPv4(const RunState& run) { return run.ManagesIPv4() ? run.host_dns_address : ""; }
std::string DnsIPv6(const RunState& run) {
  return run.ManagesIPv6() ? run.host_dns_ipv6_address : "";
}

// A dry run records too: the records are only counted, never written. The
// record keeps what DNS showed before the update, for a later run that still
// sees it while the update propagates.
void SendAndRecord(RunState& run, StateStore& state, size_t i, int64_t now,
                   const HostDns& dns) {
  const u_tools::UpdateStatus status = SendOrShow(run, i);
  HostRecord record = RecordOfAnswer(status, SentIPv4(run), SentIPv6(run), now);
  record.dns_ttl = dns.ttl;
  if (dns.ttl != 0) {
    record.dns_ipv4 = DnsIPv4(run);
    record.dns_ipv6 = DnsIPv6(run);
  }
  record.agent = *dns.agent;
  state.Record(i, std::move(record));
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
void HandleWithState(RunState& run, StateStore& state, size_t i, bool current, int64_t now,
                     const HostDns& dns) {
  const std::string& host_name = run.hosts.host_names[i];
  const HostRecord* record = state.Find(run.hosts, i);
  const std::string sent_ipv4 = SentIPv4(run);
  const std::string sent_ipv6 = SentIPv6(run);
  const std::string dns_ipv4 = DnsIPv4(run);
  const std::string dns_ipv6 = DnsIPv6(run);
  HostFacts facts;
  facts.current = current;
  facts.force = run.settings.force;
  facts.sent_ipv4 = sent_ipv4;
  facts.sent_ipv6 = sent_ipv6;
  facts.dns_ipv4 = dns_ipv4;
  facts.dns_ipv6 = dns_ipv6;
  facts.agent = *dns.agent;
  facts.now = now;
  facts.refresh_days = run.settings.refresh_days;
  switch (DecideHost(record, facts)) {
    case HostAction::kSend:
      SendAndRecord(run, state, i, now, dns);
      return;
    case HostAction::kRefresh:
      ReportLine(run, RefreshLine(i, host_name, *record, run.settings.refresh_days));
      SendAndRecord(run, state, i, now, dns);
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
      ReportLine(run, NoRepeatLine(i, host_name, *record, AddressesText(dns_ipv4, dns_ipv6)));
      run.RecordOutcome(kExitNothingToDo);
      return;
    case HostAction::kPropagating:
      ReportComparedAddresses(run);
      ReportLine(run, PropagatingLine(i, host_name, *record));
      run.RecordOutcome(kExitNothingToDo);
      return;
  }
}

}  // namespace

void WalkHosts(RunState& run) {
  u_tools::DnsLookup dns(run.settings.dns_server);  // one per run: its name is resolved once
  const int64_t now = platform::NowUtcSeconds();
  const std::string agent = AgentId(run.settings.user_agent);
  for (size_t i = 0; i < run.hosts.size(); ++i) {
    const std::string& host_name = run.hosts.host_names[i];
    ReportMissingIPv6Placeholder(run, i);
    if (run.ManagesIPv6() && !ChooseHostIPv6Address(run, i)) continue;
    bool current = true;
    HostDns host_dns{0, &agent};
    // The lowest TTL of the answers that hold a record.
    auto note_ttl = [&host_dns](uint32_t ttl) {
      if (ttl != 0 && (host_dns.ttl == 0 || ttl < host_dns.ttl)) host_dns.ttl = ttl;
    };
    if (run.ManagesIPv4()) {
      run.host_dns_address = dns.LookupHostAddress(host_name);
      note_ttl(dns.last_ttl());
      current = run.host_dns_address == run.public_address;
    }
    if (run.ManagesIPv6()) {
      run.host_dns_ipv6_address = dns.LookupHostIPv6Address(host_name);
      note_ttl(dns.last_ttl());
      current = current && run.host_dns_ipv6_address == run.host_ipv6_address;
    }
    if (run.state) {
      HandleWithState(run, *run.state, i, current, now, host_dns);
    } else if (!current || run.settings.force) {
      SendOrShow(run, i);
    } else {
      ReportCurrent(run, i);
    }
  }
}

}  // namespace velmor
