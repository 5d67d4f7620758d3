/// The bed's stand-in of a provider API that reads and changes records with
/// JSON (Cloudflare's v4 API, the calls a dynamic-DNS client makes), served
/// on the provider's ports under /client/v4/:
///   GET   /client/v4/zones?name=<zone>              the zone of kBenchZone
///   GET   /client/v4/zones/<id>/dns_records?type=A&name=<host>
///         the host's A record, its content from the DNS table
///   PATCH /client/v4/zones/<id>/dns_records/<record id>   {"content":"<ip>"}
///         the record with that content
/// Anything else under the prefix is answered 404 with success false. The
/// records never change: every run finds the table's addresses.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bed_dns.h"

namespace bench {

inline constexpr char kApiPrefix[] = "/client/v4/";
inline constexpr char kApiZoneId[] = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";

struct ApiCounters {
  std::atomic<uint64_t> zone_reads{0};
  std::atomic<uint64_t> record_reads{0};
  std::atomic<uint64_t> record_changes{0};
  std::atomic<uint64_t> refused{0};  // answered 404
};

/// The whole HTTP answer (status line to body) to a request whose target
/// starts with kApiPrefix; nullopt for any other target.
std::optional<std::string> AnswerApiRequest(std::string_view method, std::string_view target,
                                            std::string_view body, const DnsTable& table,
                                            ApiCounters& counters);

}  // namespace bench
