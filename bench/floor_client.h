/// The floor of a run: the same exchanges that the program makes, made by a
/// minimal client inside the bench. One GET of the public address on its own
/// connection (and of the IPv6 address over ::1 for a dual-stack run), the DNS queries from one UDP socket (one after another, or a number of
/// them in flight), and
/// every update GET on one kept connection (for https one TLS session, with
/// the certificate verified against the test CA). Request texts are built
/// before the clock starts; the TLS client context is made inside it.
/// RunFloor throws std::runtime_error when an exchange fails or an answer
/// is not what the bed gives (5 s limit per wait).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct FloorPlan {
  uint16_t public_port = 0;
  std::string public_request;
  uint16_t public_ipv6_port = 0;  // 0: no IPv6 fetch
  std::string public_ipv6_request;
  std::string dns_address = "127.0.0.2";
  uint16_t dns_port = 53;
  std::vector<std::string> dns_names;
  bool dns_aaaa = false;  // an AAAA query after each name's A query
  // Questions kept in flight on the one socket: 1 asks one after another;
  // more sends that many at once and the next as each answer comes in.
  size_t dns_in_flight = 1;
  // Not 0: the questions go over TLS to this port of 127.0.0.1, on one
  // connection, each with its two-octet length, as many in flight as above.
  uint16_t dns_tls_port = 0;
  // Each question on a socket of its own (its own source port), opened just
  // before it is sent and closed once answered, replies taken in the order
  // asked: the shape of the program's lookups, as a second floor.
  bool dns_socket_per_question = false;
  bool https = false;
  uint16_t provider_port = 0;
  std::vector<std::string> update_requests;
  std::string ca_file;  // for https
};

struct FloorTiming {
  int64_t wall_ns = 0;
  int64_t cpu_ns = 0;  // of the calling thread, user and kernel (loopback delivery included)
};

/// The cost of the plan's exchanges.
FloorTiming RunFloor(const FloorPlan& plan);

}  // namespace bench
