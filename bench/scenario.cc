#include "scenario.h"

#include <arpa/inet.h>
#include <openssl/evp.h>

#include <algorithm>

#include "bed_api.h"

namespace bench {

namespace {

constexpr char kPassword[] = "bench-secret";
constexpr char kApiToken[] = "bench-api-token-0123456789";
constexpr char kAccept[] = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
constexpr char kUserAgent[] = "Mozilla/3.0 (compatible; Indy Library)";

bool IsDualStack(const Scenario& scenario) { return scenario.kind == ScenarioKind::kDualStack; }

bool IsCurrent(const Scenario& scenario) {
  return scenario.kind == ScenarioKind::kCurrent || scenario.kind == ScenarioKind::kCurrentDot ||
         scenario.kind == ScenarioKind::kCurrentAuthoritative;
}

bool IsApi(const Scenario& scenario) {
  return scenario.kind == ScenarioKind::kApiCurrent || scenario.kind == ScenarioKind::kApiDiffering;
}

bool Updates(const Scenario& scenario) {
  if (scenario.kind == ScenarioKind::kApiCurrent) return false;  // over https, yet current
  return scenario.kind == ScenarioKind::kUpdateHttp || scenario.kind == ScenarioKind::kApiDiffering ||
         scenario.kind == ScenarioKind::kUpdateHttpNoState || UsesHttps(scenario) ||
         IsDualStack(scenario);
}

bool NeedsNetwork(const Scenario& scenario) {
  return scenario.kind != ScenarioKind::kFresh && scenario.kind != ScenarioKind::kUnconfigured;
}

std::string HostName(const Scenario& scenario, int i) {
  return (Updates(scenario) ? "old" : "cur") + std::to_string(i) + ".bench.test";
}

std::string Base64(const std::string& text) {
  std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
  int size = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                             reinterpret_cast<const unsigned char*>(text.data()),
                             static_cast<int>(text.size()));
  out.resize(static_cast<size_t>(size));
  return out;
}

std::string UpdateTarget(const Scenario& scenario, const std::string& host) {
  std::string target = "/nic/update?hostname=" + host + "&myip=" + kPublicAddress;
  // kPublicIPv6Address with its colons percent-encoded, as the program sends it.
  if (IsDualStack(scenario)) target += "&myipv6=2001%3Adb8%3A%3A7";
  return target;
}

std::array<uint8_t, 16> IPv6Octets(const char* text) {
  std::array<uint8_t, 16> octets{};
  inet_pton(AF_INET6, text, octets.data());
  return octets;
}

// The request as the program sends it: the same header lines in the same order.
std::string Request(const std::string& target, uint16_t port, const std::string& authorization,
                    const std::string& host = "127.0.0.1") {
  std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + host + ":" + std::to_string(port) +
                        "\r\nAccept: " + kAccept + "\r\nUser-Agent: " + kUserAgent + "\r\n";
  if (!authorization.empty()) request += "Authorization: Basic " + authorization + "\r\n";
  return request + "\r\n";
}

}  // namespace

BedPorts PortsOf(const Bed& bed) {
  return {bed.public_port(), bed.provider_port(), bed.provider_tls_port(), bed.public_ipv6_port(),
          bed.dns_tls_port()};
}

std::vector<Scenario> AllScenarios(const std::vector<int>& host_counts,
                                   const ExtraScenarios& extra) {
  std::vector<Scenario> scenarios = {{ScenarioKind::kFresh, 0}, {ScenarioKind::kUnconfigured, 0}};
  for (ScenarioKind kind :
       {ScenarioKind::kCurrent, ScenarioKind::kUpdateHttp, ScenarioKind::kUpdateHttps}) {
    for (int hosts : host_counts) scenarios.push_back({kind, hosts});
  }
  for (ScenarioKind kind : {ScenarioKind::kUpdateHttpsSystemStore, ScenarioKind::kDualStack}) {
    for (int hosts : host_counts) {
      if (hosts == 1 || hosts == 100) scenarios.push_back({kind, hosts});
    }
  }
  if (std::find(host_counts.begin(), host_counts.end(), 1000) != host_counts.end()) {
    // After current N=1000, so that the per-host cost of both stands together.
    auto after = std::find_if(scenarios.begin(), scenarios.end(), [](const Scenario& s) {
      return s.kind == ScenarioKind::kCurrent && s.hosts == 1000;
    });
    scenarios.insert(after + 1, {ScenarioKind::kCurrent, kMaxBenchHosts});
  }
  if (extra.dot) scenarios.push_back({ScenarioKind::kCurrentDot, 100});
  if (extra.authoritative) scenarios.push_back({ScenarioKind::kCurrentAuthoritative, 100});
  if (extra.cloudflare) {
    scenarios.push_back({ScenarioKind::kApiCurrent, 100});
    scenarios.push_back({ScenarioKind::kApiDiffering, 100});
  }
  return scenarios;
}

std::optional<Scenario> Companion(const Scenario& scenario) {
  if (scenario.kind == ScenarioKind::kUpdateHttp &&
      (scenario.hosts == 100 || scenario.hosts == 1000)) {
    return Scenario{ScenarioKind::kUpdateHttpNoState, scenario.hosts};
  }
  return std::nullopt;
}

// Today's UDP for a lookup the baseline cannot make.
std::optional<Scenario> BaselineCounterpart(const Scenario& scenario) {
  if (scenario.kind == ScenarioKind::kCurrentDot ||
      scenario.kind == ScenarioKind::kCurrentAuthoritative) {
    return Scenario{ScenarioKind::kCurrent, scenario.hosts};
  }
  if (IsApi(scenario)) return std::nullopt;  // an API the baseline does not know
  return scenario;
}

bool LeavesStateFile(const Scenario& scenario) {
  return NeedsNetwork(scenario) && Updates(scenario) &&
         scenario.kind != ScenarioKind::kUpdateHttpNoState;
}

bool UsesHttps(const Scenario& scenario) {
  return scenario.kind == ScenarioKind::kUpdateHttps || IsApi(scenario) ||
         scenario.kind == ScenarioKind::kUpdateHttpsSystemStore;
}

std::string ScenarioName(const Scenario& scenario) {
  const char* name = "fresh";
  switch (scenario.kind) {
    case ScenarioKind::kFresh:
      return name;
    case ScenarioKind::kUnconfigured:
      return "unconfigured";
    case ScenarioKind::kCurrent:
      name = "current";
      break;
    case ScenarioKind::kUpdateHttp:
      name = "update-http";
      break;
    case ScenarioKind::kUpdateHttps:
      name = "update-https";
      break;
    case ScenarioKind::kUpdateHttpsSystemStore:
      name = "https-sysstore";
      break;
    case ScenarioKind::kDualStack:
      name = "dual-stack";
      break;
    case ScenarioKind::kUpdateHttpNoState:
      name = "http-nostate";
      break;
    case ScenarioKind::kCurrentDot:
      name = "current-dot";
      break;
    case ScenarioKind::kCurrentAuthoritative:
      name = "current-auth";
      break;
    case ScenarioKind::kApiCurrent:
      name = "cf-current";
      break;
    case ScenarioKind::kApiDiffering:
      name = "cf-differ";
      break;
  }
  return std::string(name) + " N=" + std::to_string(scenario.hosts);
}

DnsTable BenchDnsTable(int max_hosts) {
  DnsTable table;
  DnsAddresses current{*ParseIPv4(kPublicAddress), IPv6Octets(kPublicIPv6Address)};
  DnsAddresses old{*ParseIPv4(kOldAddress), IPv6Octets(kOldIPv6Address)};
  for (int i = 0; i < max_hosts; ++i) {
    table["cur" + std::to_string(i) + ".bench.test"] = current;
    table["old" + std::to_string(i) + ".bench.test"] = old;
  }
  table[kZoneServerName] = DnsAddresses{*ParseIPv4(kZoneServerAddress), {}};
  return table;
}

namespace {

// Every host of the API provider, its token in Passwd and its zone named, so
// that the zone is looked up once.
std::string ApiConfigText(const Scenario& scenario, const BedPorts& ports) {
  std::string text = "[Dyndns]\nProvider=cloudflare\nZone=" + std::string(kBenchZone) +
                     "\n\n[Hosts]\nPasswd=" + kApiToken + "\nCount=" +
                     std::to_string(scenario.hosts) + "\n";
  for (int i = 0; i < scenario.hosts; ++i) {
    text += "Host" + std::to_string(i) + "=" + HostName(scenario, i) + "\n";
  }
  return text + "\n[Network]\nMyIPUrl=http://127.0.0.1:" + std::to_string(ports.public_port) +
         "/\nDNSServer=\n\n[Misc]\nLogUpdates=0\nForce=0\n\n[Provider:cloudflare]\nUrl=https://"
         "127.0.0.1:" + std::to_string(ports.provider_tls_port) + "/client/v4\n";
}

}  // namespace

std::string ConfigText(const Scenario& scenario, const BedPorts& ports) {
  if (scenario.kind == ScenarioKind::kFresh) return "";
  if (scenario.kind == ScenarioKind::kUnconfigured) {
    return "[Dyndns]\nUpdateUrl=http://127.0.0.1:" + std::to_string(ports.provider_port) +
           "/nic/update?hostname=%HOST%\n\n[Hosts]\nPasswd=\nCount=0\nHost0=myhost.example\n\n"
           "[Network]\nMyIPUrl=\nDNSServer=\n\n[Misc]\nLogUpdates=0\nForce=0\n";
  }
  if (IsApi(scenario)) return ApiConfigText(scenario, ports);
  bool https = UsesHttps(scenario);
  std::string provider = https ? "https://127.0.0.1:" + std::to_string(ports.provider_tls_port)
                               : "http://127.0.0.1:" + std::to_string(ports.provider_port);
  std::string text = "[Dyndns]\nUpdateUrl=" + provider +
                     "/nic/update?hostname=%HOST%&myip=%IP%" +
                     (IsDualStack(scenario) ? "&myipv6=%IP6%" : "") + "\n\n[Hosts]\nPasswd=" +
                     kPassword +
                     "\nCount=" + std::to_string(scenario.hosts) + "\n";
  for (int i = 0; i < scenario.hosts; ++i) {
    text += "Host" + std::to_string(i) + "=" + HostName(scenario, i) + "\n";
  }
  text += "\n[Network]\nMyIPUrl=http://127.0.0.1:" + std::to_string(ports.public_port) +
          "/\nDNSServer=" +
          (scenario.kind == ScenarioKind::kCurrentDot
               ? "tls://127.0.0.1:" + std::to_string(ports.dns_tls_port)
               : std::string("127.0.0.2")) +
          "\n";
  if (scenario.kind == ScenarioKind::kCurrentAuthoritative) text += "DNSAuthoritative=1\n";
  if (IsDualStack(scenario)) {
    text += "MyIPv6Url=http://[::1]:" + std::to_string(ports.public_ipv6_port) + "/\n";
  }
  text += "\n[Misc]\nLogUpdates=0\nForce=0\n";
  if (scenario.kind == ScenarioKind::kUpdateHttpNoState) text += "State=0\n";
  return text;
}

int ExpectedExitCode(const Scenario& scenario) {
  switch (scenario.kind) {
    case ScenarioKind::kFresh:
    case ScenarioKind::kUnconfigured:
      return 8;
    case ScenarioKind::kCurrent:
    case ScenarioKind::kCurrentDot:
    case ScenarioKind::kCurrentAuthoritative:
    case ScenarioKind::kApiCurrent:
      return scenario.hosts > 0 ? 1 : 0;
    default:
      return 0;  // "good"
  }
}

size_t ExpectedOutputLines(const Scenario& scenario) {
  if (!NeedsNetwork(scenario)) return 1;
  // The "Own public IPv6" line, and the IPv6 comparison line per host.
  size_t dual = IsDualStack(scenario) ? 1 : 0;
  size_t per_host = (Updates(scenario) ? 2 : 1) + dual;
  return 3 + dual + per_host * static_cast<size_t>(scenario.hosts);
}

BedCounts ExpectedCounts(const Scenario& scenario) {
  BedCounts counts;
  if (!NeedsNetwork(scenario)) return counts;
  uint64_t hosts = static_cast<uint64_t>(scenario.hosts);
  counts.public_connections = 1;
  counts.public_requests = 1;
  counts.dns_queries = hosts;
  if (IsDualStack(scenario)) {
    counts.public_connections = 2;
    counts.public_ipv6_requests = 1;
    counts.dns_queries = 2 * hosts;
    counts.dns_aaaa_queries = hosts;
  }
  if (scenario.kind == ScenarioKind::kCurrentDot) {
    counts.dns_tls_connections = 1;
    counts.tls_handshakes = 1;
  }
  if (scenario.kind == ScenarioKind::kCurrentAuthoritative) {
    // The zone is found once (its SOA, then its name server with the glue);
    // every host is then asked of that server.
    counts.dns_queries = 2;
    counts.dns_zone_queries = hosts;
  }
  if (IsApi(scenario)) {
    // The zone once, then each host's record, and its change where it differs.
    counts.dns_queries = 0;
    counts.provider_tls_connections = 1;
    counts.tls_handshakes = 1;
    counts.api_zone_reads = 1;
    counts.api_record_reads = hosts;
    counts.api_record_changes = Updates(scenario) ? hosts : 0;
    counts.provider_requests = 1 + hosts + counts.api_record_changes;
    return counts;
  }
  if (!Updates(scenario) || hosts == 0) return counts;
  counts.provider_requests = hosts;
  if (!UsesHttps(scenario)) {
    counts.provider_connections = 1;
  } else {
    counts.provider_tls_connections = 1;
    counts.tls_handshakes = 1;
  }
  return counts;
}

namespace {

std::string ApiRequest(const std::string& method, const std::string& target, uint16_t port,
                       const std::string& body = "") {
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                        std::to_string(port) + "\r\nAccept: application/json\r\nUser-Agent: " +
                        kUserAgent + "\r\nAuthorization: Bearer " + kApiToken + "\r\n";
  if (!body.empty()) {
    request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n";
  }
  return request + "\r\n" + body;
}

// The zone's id, then each host's record and, where it differs, its change.
std::vector<std::string> ApiRequests(const Scenario& scenario, uint16_t port) {
  const std::string zone = std::string("/client/v4/zones/") + kApiZoneId + "/dns_records";
  std::vector<std::string> requests = {
      ApiRequest("GET", std::string("/client/v4/zones?name=") + kBenchZone, port)};
  for (int i = 0; i < scenario.hosts; ++i) {
    const std::string host = HostName(scenario, i);
    requests.push_back(ApiRequest("GET", zone + "?type=A&name=" + host, port));
    if (Updates(scenario)) {
      requests.push_back(ApiRequest("PATCH", zone + "/rec-" + host, port,
                                    std::string("{\"content\":\"") + kPublicAddress + "\"}"));
    }
  }
  return requests;
}

}  // namespace

FloorPlan MakeFloorPlan(const Scenario& scenario, const BedPorts& ports,
                        const std::string& ca_file) {
  FloorPlan plan;
  if (!NeedsNetwork(scenario)) return plan;
  plan.public_port = ports.public_port;
  plan.public_request = Request("/", ports.public_port, "");
  if (IsDualStack(scenario)) {
    plan.public_ipv6_port = ports.public_ipv6_port;
    plan.public_ipv6_request = Request("/", ports.public_ipv6_port, "", "[::1]");
    plan.dns_aaaa = true;
  }
  // Where every host is current the run is its lookups: their floor is a
  // client that keeps 32 questions in flight.
  if (IsCurrent(scenario)) plan.dns_in_flight = 32;
  if (scenario.kind == ScenarioKind::kCurrentDot) plan.dns_tls_port = ports.dns_tls_port;
  plan.https = UsesHttps(scenario);
  plan.provider_port = plan.https ? ports.provider_tls_port : ports.provider_port;
  plan.ca_file = ca_file;
  if (IsApi(scenario)) {
    plan.update_requests = ApiRequests(scenario, plan.provider_port);
    return plan;
  }
  for (int i = 0; i < scenario.hosts; ++i) {
    std::string host = HostName(scenario, i);
    plan.dns_names.push_back(host);
    if (Updates(scenario)) {
      // The user name defaults to the host name.
      plan.update_requests.push_back(
          Request(UpdateTarget(scenario, host), plan.provider_port,
                  Base64(host + ":" + kPassword)));
    }
  }
  return plan;
}

std::optional<FloorPlan> SecondFloorPlan(const Scenario& scenario, const BedPorts& ports,
                                         const std::string& ca_file) {
  if (scenario.kind != ScenarioKind::kCurrent || scenario.hosts != 100) return std::nullopt;
  FloorPlan plan = MakeFloorPlan(scenario, ports, ca_file);
  plan.dns_socket_per_question = true;
  return plan;
}

}  // namespace bench
