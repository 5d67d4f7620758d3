/// The measured scenarios and everything derived from one: the configuration
/// the program gets, the exit code and console line count it must produce,
/// what the bed must count, and the floor client's plan for the same run.
/// Host i is "cur<i>.bench.test" when it is current (the DNS table gives it
/// the public address) and "old<i>.bench.test" when it needs an update.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bed.h"
#include "bed_dns.h"
#include "floor_client.h"

namespace bench {

inline constexpr char kPublicAddress[] = "198.51.100.7";
inline constexpr char kOldAddress[] = "198.51.100.1";
inline constexpr char kProviderAnswer[] = "good 198.51.100.7";
inline constexpr char kPublicIPv6Address[] = "2001:db8::7";
inline constexpr char kOldIPv6Address[] = "2001:db8::1";

enum class ScenarioKind {
  kFresh,         // no configuration file: exit 8 before any network access
  kUnconfigured,  // the template a first run leaves, every key present: exit 8, nothing written
  kCurrent,       // every host current: public address and DNS only
  kUpdateHttp,    // every host updated over http
  kUpdateHttps,   // every host updated over https
  // The same, with the trust store as a system has it: no SSL_CERT_FILE, so
  // the program takes the hashed directory (here SSL_CERT_DIR, holding the
  // test CA under its hash) and reads the bundle only when no directory
  // holds a hash link.
  kUpdateHttpsSystemStore,
  // Every host updated over http in a run that manages IPv6 too
  // ("MyIPv6Url"): the IPv6 address from the service on ::1, an A and an
  // AAAA query per host, both stale, one request per host with both.
  kDualStack,
  // update-http with the state file off (State=0): what the state costs.
  kUpdateHttpNoState,
  // Every host current, the questions asked over DNS over TLS
  // (DNSServer=tls://127.0.0.1:PORT) to the bed's TLS DNS server.
  kCurrentDot,
  // Every host current, asked of the zone's own server (DNSAuthoritative=1),
  // which the bed's resolver names.
  kCurrentAuthoritative,
  // Every host at the bed's Cloudflare stand-in ([Provider:cloudflare]
  // Url=https://127.0.0.1:PORT/client/v4, no DNS server): its record read
  // from the API and found current, or read and then changed (PATCH).
  kApiCurrent,
  kApiDiffering,
};

/// Scenarios of features that an older program lacks, each with its name for
/// velmor_bench --also and --without.
struct ExtraScenarios {
  bool dot = true;            // "dot": current N=100 over DNS over TLS
  bool authoritative = true;  // "authoritative": current N=100 with DNSAuthoritative=1
  bool cloudflare = true;     // "cloudflare": N=100 current and differing at the API stand-in
};

struct Scenario {
  ScenarioKind kind;
  int hosts = 0;
};

struct BedPorts {
  uint16_t public_port = 0;
  uint16_t provider_port = 0;
  uint16_t provider_tls_port = 0;
  uint16_t public_ipv6_port = 0;  // 0: no ::1, no dual-stack scenarios
  uint16_t dns_tls_port = 0;
};

BedPorts PortsOf(const Bed& bed);

/// Every scenario in the order they are run, for the given host counts (the
/// system-store and dual-stack variants for 1 and 100 hosts only; current
/// N=10000 when the counts reach 1000). The State=0 variant is no scenario of
/// its own here: it is measured beside update-http (see Companion).
std::vector<Scenario> AllScenarios(const std::vector<int>& host_counts,
                                   const ExtraScenarios& extra = {});

/// The scenario measured in the same loop as `scenario`, run for run, so that
/// the two are compared under the same load: update-http with State=0 beside
/// update-http for 100 and 1000 hosts.
std::optional<Scenario> Companion(const Scenario& scenario);

/// What the build of an earlier commit runs for the same row: the same
/// scenario while the earlier program knows everything it needs.
std::optional<Scenario> BaselineCounterpart(const Scenario& scenario);

/// The largest host count of any scenario; the bed's DNS table holds that many.
inline constexpr int kMaxBenchHosts = 10000;

/// "fresh", "unconfigured", "current N=10", "update-http N=10", "update-https N=10",
/// "https-sysstore N=1", "dual-stack N=1", "http-nostate N=100", "current-dot N=100",
/// "current-auth N=100", "cf-current N=100", "cf-differ N=100".
std::string ScenarioName(const Scenario& scenario);

/// The DNS table that serves every scenario of up to `max_hosts` hosts.
DnsTable BenchDnsTable(int max_hosts);

/// The text of velmor.ini; empty for a fresh configuration (no file).
std::string ConfigText(const Scenario& scenario, const BedPorts& ports);

bool UsesHttps(const Scenario& scenario);
int ExpectedExitCode(const Scenario& scenario);
/// Whether a successful run leaves velmor.state (it does when it sent updates
/// with the state file on).
bool LeavesStateFile(const Scenario& scenario);
/// Console lines of a successful run.
size_t ExpectedOutputLines(const Scenario& scenario);
BedCounts ExpectedCounts(const Scenario& scenario);

FloorPlan MakeFloorPlan(const Scenario& scenario, const BedPorts& ports,
                        const std::string& ca_file);
/// The second floor of current N=100: its questions each on a socket of
/// their own, as the program asks them; nullopt for every other scenario.
std::optional<FloorPlan> SecondFloorPlan(const Scenario& scenario, const BedPorts& ports,
                                         const std::string& ca_file);

}  // namespace bench
