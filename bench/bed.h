/// The loopback bed that whole runs are measured against, served by one
/// thread with epoll:
///  - the public-address service (http on 127.0.0.1, port chosen by the
///    system), answering every GET with the bare address, and its IPv6
///    counterpart on ::1 (where the system has ::1);
///  - the provider over http and over https (127.0.0.1, two ports), keeping
///    every connection open and answering every GET with the same body,
///    except under /client/v4/, where a record API answers (bed_api.h);
///  - a DNS server on 127.0.0.2:53 (UDP) answering A and AAAA records from a
///    table, and the same over TLS on 127.0.0.1 (port chosen by the system;
///    two-octet length framing, questions answered in the order they come);
///    and the zone's own server on 127.0.0.3:53 (see bed_dns.h).
/// Every answer goes out in one write with TCP_NODELAY. The bed counts what
/// it sees; the counts are read and reset between runs. It stops when the
/// object is destroyed or when its lifetime has passed, whichever comes first.
/// The constructor throws std::runtime_error when a socket cannot be bound.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "bed_dns.h"

namespace bench {

struct BedOptions {
  std::string public_address;   // the body of every public-address answer
  std::string public_ipv6_address;  // the same for the service on ::1
  std::string provider_answer;  // the body of every update answer
  DnsTable dns_table;
  std::string server_certificate_pem;
  std::string server_key_pem;
  std::string dns_address = "127.0.0.2";
  uint16_t dns_port = 53;
  std::chrono::seconds lifetime{900};
};

struct BedCounts {
  uint64_t public_connections = 0;
  uint64_t public_requests = 0;
  uint64_t provider_connections = 0;      // over http
  uint64_t provider_tls_connections = 0;  // accepted on the https port
  uint64_t tls_handshakes = 0;            // completed ones
  uint64_t provider_requests = 0;         // over http and https
  uint64_t dns_queries = 0;
  uint64_t dns_unknown_names = 0;  // answered with NXDOMAIN
  uint64_t public_ipv6_requests = 0;  // at the service on ::1 (its connections count as public)
  uint64_t dns_aaaa_queries = 0;      // of dns_queries
  uint64_t dns_tls_connections = 0;   // their questions count in dns_queries
  uint64_t dns_zone_queries = 0;      // at the zone's own server, not in dns_queries
  // Requests to the record API on the provider's ports (bed_api.h), of
  // provider_requests.
  uint64_t api_zone_reads = 0;
  uint64_t api_record_reads = 0;
  uint64_t api_record_changes = 0;
  uint64_t api_refused = 0;

  bool operator==(const BedCounts&) const = default;
};

class Bed {
 public:
  explicit Bed(BedOptions options);
  ~Bed();
  Bed(const Bed&) = delete;
  Bed& operator=(const Bed&) = delete;

  uint16_t public_port() const;
  uint16_t provider_port() const;
  uint16_t provider_tls_port() const;
  uint16_t dns_tls_port() const;
  uint16_t public_ipv6_port() const;  // 0 where ::1 could not be bound

  BedCounts Counts() const;
  void ResetCounts();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace bench
