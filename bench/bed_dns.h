/// The bed's DNS answers: an A record, or for a question of type AAAA an AAAA
/// record, from a table of host names; NXDOMAIN (RCODE 3) for a name that the
/// table lacks. The resolver also serves the zone every bench host is in
/// (kBenchZone): its SOA (in the answer for the zone's own name, in the
/// authority section for a name below it) and its one name server
/// (kZoneServerName, with its address as glue). The zone server answers with
/// the authoritative bit, and refuses (RCODE 5) a question that asks for
/// recursion. Queries are read within their octets only; one that holds no
/// complete question yields no reply.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace bench {

/// The addresses of one host name.
struct DnsAddresses {
  std::array<uint8_t, 4> ipv4{};
  std::array<uint8_t, 16> ipv6{};
};

/// Host names in lower case, each with its addresses.
using DnsTable = std::unordered_map<std::string, DnsAddresses>;

/// "a.b.c.d" as four octets; nullopt for anything else.
std::optional<std::array<uint8_t, 4>> ParseIPv4(const std::string& text);

inline constexpr char kBenchZone[] = "bench.test";
inline constexpr char kZoneServerName[] = "ns.bench.test";
inline constexpr char kZoneServerAddress[] = "127.0.0.3";

enum class DnsRole { kResolver, kZoneServer };

struct DnsAnswer {
  std::vector<uint8_t> reply;  // empty: send nothing
  bool known = false;          // the name was in the table
  bool aaaa = false;           // the question asked for AAAA
};

DnsAnswer AnswerDnsQuery(std::span<const uint8_t> query, const DnsTable& table,
                         DnsRole role = DnsRole::kResolver);

}  // namespace bench
