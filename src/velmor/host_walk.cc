#include "velmor/host_walk.h"

#include <optional>

#include "platform/os/clock.h"
#include "u_tools/dns_lookup.h"
#include "u_tools/public_address.h"
#include "velmor/host_update.h"
#include "velmor/run_events.h"
#include "velmor/state_report.h"
#include "velmor/state_rules.h"

namespace velmor {

namespace {

void ReportCurrent(RunState& run, size_t i) {
  ReportLine(run, "Host" + std::to_string(i) + ": IP = Own public IP - No update needed");
  run.RecordOutcome(kExitNothingToDo);
  NoteHostOutcome(run, i, HostOutcome::Kind::kCurrent);
}

// The addresses an update of host i sends, per family ("" when not managed
// or, for IPv6, when its URL has no place for it); the IPv6 one is the host's
// own (its suffix applied).
std::string SentIPv4(const RunState& run) { return run.ManagesIPv4() ? run.public_address : ""; }
std::string SentIPv6(const RunState& run, size_t i) {
  return UrlSendsIPv6(run, i) ? run.host_ipv6_address : "";
}

// Sends the update of host i; a dry run shows it instead and goes on as though
// the provider had answered "good".
HostUpdateResult SendOrShow(RunState& run, size_t i) {
  const HostUpdateResult result = run.dry_run ? ShowUpdateRequest(run, i) : UpdateHost(run, i);
  if (result.sent) {
    ReportMissingIPv6Placeholder(run, i);
    NoteHostOutcome(run, i, HostOutcome::Kind::kSent, result.status);
  }
  return result;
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

// A dry run records too: the records are only counted, never written. A
// host whose request could not be built keeps its record. The record keeps
// what DNS showed before the update, for a later run that still sees it while
// the update propagates.
void SendAndRecord(RunState& run, StateStore& state, size_t i, int64_t now,
                   const HostDns& dns) {
  const HostUpdateResult outcome = SendOrShow(run, i);
  if (!outcome.sent) return;
  HostRecord record = RecordOfAnswer(outcome.status, SentIPv4(run), SentIPv6(run, i), now,
                                     outcome.back_off_seconds);
  if (record.rule == HostRule::kHold) {
    // Later runs skip the host without a word beyond their own line.
    ReportDiagnostic("Host" + std::to_string(i) + " (" + run.hosts.host_names[i] +
                     ") is now held after \"" + record.answer +
                     "\": later runs send nothing for it until its settings change or "
                     "Force=1 is set");
  }
  record.dns_ttl = dns.ttl;
  if (dns.ttl != 0) {
    record.dns_ipv4 = DnsIPv4(run);
    record.dns_ipv6 = DnsIPv6(run);
  }
  record.agent = *dns.agent;
  state.Record(i, std::move(record));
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
// provider can tell (an API); nothing: the DNS server is asked.
std::optional<u_tools::providers::HeldAddresses> HeldByProvider(RunState& run, size_t i) {
  u_tools::providers::Provider* provider = run.host_providers[i].provider.get();
  if (provider == nullptr) return std::nullopt;
  HostExchange exchange(run, i);
  return provider->FindRecord(HostFactsOf(run, i), exchange);
}

// True when the provider's read already settled host i: a read that was
// refused (its answer is reported and recorded as an update's would be) or a
// host that cannot be handled as configured (9).
bool SettledByRead(RunState& run, size_t i, const u_tools::providers::HeldAddresses& held,
                   int64_t now) {
  if (held.problem) {
    ReportDiagnostic("Host" + std::to_string(i) + " (" + run.hosts.host_names[i] +
                     ") is not updated: " + *held.problem);
    run.RecordOutcome(kExitSettingsIncomplete);
    return true;
  }
  if (!held.refusal) return false;
  const HostUpdateResult outcome = ReportProviderAnswers(run, i, {*held.refusal});
  if (run.state) {
    run.state->Record(i, RecordOfAnswer(outcome.status, SentIPv4(run), SentIPv6(run, i), now,
                                        outcome.back_off_seconds));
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
void ReportWithheld(RunState& run, size_t i, const std::string& line, const HostRecord& record,
                    u_tools::UpdateStatus fallback) {
  ReportComparedAddresses(run);
  ReportLine(run, line, platform::LinePriority::kWarning);
  run.RecordOutcome(ExitCodeFor(StatusOfWord(record.answer).value_or(fallback)));
  NoteHostOutcome(run, i, HostOutcome::Kind::kWithheld, fallback, &record);
}

// Host i as the state's rules have it; the host's DNS addresses are known.
void HandleWithState(RunState& run, StateStore& state, size_t i, bool current, int64_t now,
                     const HostDns& dns) {
  const std::string& host_name = run.hosts.host_names[i];
  const HostRecord* record = state.Find(run.hosts, i);
  const std::string sent_ipv4 = SentIPv4(run);
  const std::string sent_ipv6 = SentIPv6(run, i);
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
      ReportWithheld(run, i, HeldLine(i, host_name, *record), *record,
                     u_tools::UpdateStatus::kBadAuth);
      return;
    case HostAction::kBackedOff:
      ReportWithheld(run, i, BackedOffLine(i, host_name, *record), *record,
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
      NoteHostOutcome(run, i, HostOutcome::Kind::kNoRepeat, u_tools::UpdateStatus::kNoChange,
                      record);
      return;
  }
}

// Whether the walk asks DNS about host i ahead: not when its provider cannot
// be used or its IPv6Suffix cannot be applied (the walk then leaves the host
// out), nor when its provider has an API, which may tell the record itself
// (such a host is asked about, if at all, when the walk reaches it).
bool IsAskedAhead(const RunState& run, size_t i) {
  const HostProvider& provider = run.host_providers[i];
  if (provider.problem) return false;
  if (provider.provider && provider.provider->ReadsRecord()) return false;
  const IPv6SuffixKey& suffix = run.hosts.ipv6_suffixes[i];
  return !run.ManagesIPv6() || suffix.key.empty() ||
         (run.settings.ipv6_prefix_length != 0 &&
          u_tools::AddressWithSuffix(run.public_ipv6_address, suffix.text,
                                     run.settings.ipv6_prefix_length)
                  .problem == u_tools::SuffixProblem::kNone);
}

// The questions of the walk that can be asked ahead, in the order the hosts
// are handled; the providers are resolved.
std::vector<u_tools::PlannedQuestion> QuestionsOfTheWalk(const RunState& run) {
  std::vector<u_tools::PlannedQuestion> questions;
  for (size_t i = 0; i < run.hosts.size(); ++i) {
    if (!IsAskedAhead(run, i)) continue;
    const std::string& host_name = run.hosts.host_names[i];
    if (run.ManagesIPv4()) questions.push_back({host_name, platform::dns::kTypeA});
    if (run.ManagesIPv6()) questions.push_back({host_name, platform::dns::kTypeAaaa});
  }
  return questions;
}

// A record of a special-use address for a public one: a line on standard
// error naming what may be behind it; nothing else changes.
void ReportSpecialUseAnswer(size_t i, const std::string& host_name,
                            const std::vector<std::string>& dns_addresses,
                            const std::vector<std::string>& public_addresses) {
  std::string shown;
  for (size_t f = 0; f < dns_addresses.size(); ++f) {
    if (!u_tools::IsSpecialUseAddress(dns_addresses[f]) ||
        u_tools::IsSpecialUseAddress(public_addresses[f])) {
      continue;
    }
    shown += (shown.empty() ? "" : ", ") + dns_addresses[f];
  }
  if (shown.empty()) return;
  ReportDiagnostic("Host" + std::to_string(i) + " " + host_name + ": the DNS server answers " +
                   shown +
                   ", a special-use address, for a public host; it may answer a local view or "
                   "rewrite answers (DNSAuthoritative=1 or another DNSServer asks elsewhere)");
}

}  // namespace

void WalkHosts(RunState& run) {
  // One per run: its name is resolved once, a TLS connection made once.
  u_tools::DnsLookupOptions options;
  options.tls_name = run.settings.dns_server_name;
  options.authoritative = run.settings.dns_authoritative;
  u_tools::DnsLookup dns(run.settings.dns_server, options);
  const int64_t now = platform::NowUtcSeconds();
  const std::string agent = AgentId(run.settings.user_agent);
  ResolveProviders(run);
  dns.Plan(QuestionsOfTheWalk(run));
  for (size_t i = 0; i < run.hosts.size(); ++i) {
    if (run.host_providers[i].problem) continue;
    const std::string& host_name = run.hosts.host_names[i];
    if (run.ManagesIPv6() && !ChooseHostIPv6Address(run, i)) continue;
    if (WithheldBeforeRead(run, i, now)) continue;
    const std::optional<u_tools::providers::HeldAddresses> held = HeldByProvider(run, i);
    if (held && SettledByRead(run, i, *held, now)) continue;
    HostDns host_dns{0, &agent};
    std::vector<std::string> found_addresses, public_addresses;
    // One family's record, from the provider's read when it made one, else
    // from DNS: into `dns_address`; true when it holds `sent`.
    auto holds = [&](uint16_t type, const std::optional<std::string>& held_address,
                     const std::string& sent, std::string& dns_address) {
      u_tools::HostAddress found;
      if (held) {
        found.address = held_address.value_or("");
      } else {
        found = dns.Lookup(host_name, type);
      }
      dns_address = found.address;
      // The lowest TTL of the answers that hold a record.
      if (found.ttl && *found.ttl != 0 && (host_dns.ttl == 0 || *found.ttl < host_dns.ttl)) {
        host_dns.ttl = *found.ttl;
      }
      if (found.ttl) {
        found_addresses.push_back(found.address);
        public_addresses.push_back(sent);
      }
      return dns_address == sent;
    };
    const std::optional<std::string> none;
    bool current = true;
    if (run.ManagesIPv4()) {
      current = holds(platform::dns::kTypeA, held ? held->ipv4 : none, run.public_address,
                      run.host_dns_address);
    }
    if (run.ManagesIPv6()) {
      current = holds(platform::dns::kTypeAaaa, held ? held->ipv6 : none,
                      run.host_ipv6_address, run.host_dns_ipv6_address) &&
                current;
    }
    ReportSpecialUseAnswer(i, host_name, found_addresses, public_addresses);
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
