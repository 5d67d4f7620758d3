/// The current address records of a host, asked of one DNS server directly.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dns/dns_client.h"

namespace u_tools {

/// The run's DNS server: every lookup of a run goes through one of these, so
/// a server given as a name is resolved once, on the first lookup, and its
/// address kept for the later ones.
class DnsLookup {
 public:
  /// `dns_server`: dotted-decimal IPv4, an IPv6 literal (brackets optional),
  /// "localhost", or a name resolved by the system to IPv4. Resolves nothing
  /// yet.
  explicit DnsLookup(std::string dns_server, uint16_t port = 53);

  /// Asks the server on UDP for the A record of `host_name` and returns the
  /// first matching record's address as dotted-decimal text, or "0.0.0.0"
  /// when the reply holds none. Raises EIdDnsResolverError or EIdSocketError.
  std::string LookupHostAddress(const std::string& host_name);

  /// The same for the AAAA record, in canonical text; "::" when the reply
  /// holds none.
  std::string LookupHostIPv6Address(const std::string& host_name);

  /// The TTL of the record the last lookup returned; 0 when it found none.
  uint32_t last_ttl() const { return last_ttl_; }

 private:
  platform::DnsServer server_;
  uint16_t port_;
  uint32_t last_ttl_ = 0;
};

}  // namespace u_tools
