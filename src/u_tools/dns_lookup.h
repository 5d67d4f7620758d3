/// The current address record of a host, asked of one DNS server directly.
#pragma once

#include <string>

namespace u_tools {

/// Asks `dns_server` (dotted-decimal IPv4, "localhost", or a name resolved by
/// the system) on UDP port 53 for the A record of `host_name` and returns the
/// first matching record's address as dotted-decimal text, or "0.0.0.0" when
/// the reply holds none. Raises EIdDnsResolverError or EIdSocketError.
std::string LookupHostAddress(const std::string& dns_server, const std::string& host_name);

}  // namespace u_tools
