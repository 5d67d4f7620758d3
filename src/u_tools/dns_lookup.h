/// The current address records of a host, asked of the run's DNS server (or,
/// on request, of the servers of the host's zone).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dns/dns_client.h"
#include "platform/limits.h"

namespace u_tools {

/// The most questions of a planned walk in flight at once.
inline constexpr size_t kMaxQuestionsInFlight = 32;

struct DnsLookupOptions {
  uint16_t port = 53;    // of a plain DNS server setting
  std::string tls_name;  // "DNSServerName": the certificate name of a DNS over TLS server
  /// "DNSAuthoritative": ask the servers of the host's zone, found through the
  /// configured server, without recursion, and take only authoritative answers.
  bool authoritative = false;
  uint16_t zone_server_port = 53;  // the port the zone's servers are asked on
  std::chrono::milliseconds wait = platform::limits::kDnsReplyTimeout;  // per question
};

/// The address a host's records give.
struct HostAddress {
  /// As the records give it: dotted decimal (A) or canonical text (AAAA);
  /// "0.0.0.0" or "::" when there is none, also at the end of an alias chain
  /// that leads nowhere.
  std::string address;
  std::optional<uint32_t> ttl;  // of the record that gave the address
};

/// A question that a walk will ask, in its order.
struct PlannedQuestion {
  std::string host_name;
  uint16_t type = platform::dns::kTypeA;  // kTypeA or kTypeAaaa
};

/// The run's DNS lookups: every lookup of a run goes through one of these, so
/// a server given as a name is resolved once, on the first lookup, and its
/// address kept for the later ones, a DNS over TLS connection is made once,
/// and a zone's servers are found once.
///
/// An alias is followed: the address at the end of a CNAME chain counts,
/// within one reply or by asking for the target, at most
/// platform::dns::kMaxAliasSteps steps and never to a name a second time.
class DnsLookup {
 public:
  /// `dns_server`: dotted-decimal IPv4, an IPv6 literal (brackets optional),
  /// "localhost", a name resolved by the system to IPv4, or
  /// "tls://NAME-OR-ADDRESS[:PORT]". Resolves nothing yet.
  explicit DnsLookup(std::string dns_server, uint16_t port = 53);
  DnsLookup(std::string dns_server, DnsLookupOptions options);
  ~DnsLookup();
  DnsLookup(const DnsLookup&) = delete;
  DnsLookup& operator=(const DnsLookup&) = delete;

  /// The questions the caller will ask through Lookup, in that order: the
  /// first kMaxQuestionsInFlight of them are sent now, and each one taken
  /// makes room for the next, so replies arrive while earlier hosts are
  /// handled. A failure of a planned question (also of its sending) raises
  /// only from the Lookup that takes it.
  void Plan(std::vector<PlannedQuestion> questions);

  /// The address record of `type` of `host_name`: the next planned question
  /// when it is this one, else asked now. Raises EIdDnsResolverError or
  /// EIdSocketError (or the TLS layer's errors).
  HostAddress Lookup(const std::string& host_name, uint16_t type);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// True for the text of an address a public name should never have: one
/// whose platform::ReachOf is not kPublic. Text that is no address is not.
bool IsSpecialUseAddress(std::string_view address);

}  // namespace u_tools
