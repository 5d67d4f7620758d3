/// The DNS client's lines in the trace of a verbose run (platform/trace.h):
/// the query, then the reply's response code and records with their TTLs
/// and the time it took.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/dns/dns_message.h"
#include "platform/net/net_address.h"

namespace platform::dns {

/// "A", "AAAA", "CNAME", ... or "TYPE" and the number.
std::string TypeName(uint16_t type);

/// "NOERROR", "NXDOMAIN", ... or "RCODE" and the number.
std::string RcodeName(unsigned rcode);

/// One record: section, owner, type, data (an address for A and AAAA records
/// of the right size, else the data's length) and TTL.
std::string RecordTraceLine(const Record& record);

/// The lines of one reply: its response code (read from the header of
/// `reply` when it has one), the outcome, the time it took, then one line per
/// record of `decoded`.
std::vector<std::string> ReplyTraceLines(std::span<const uint8_t> reply,
                                         const ReplyResult& decoded,
                                         std::chrono::milliseconds took);

/// Traces the query and, after it, the reply; nothing while the trace is off.
void TraceQuery(const IpAddress& server, uint16_t port, const std::string& host_name,
                uint16_t query_type);
void TraceReply(std::span<const uint8_t> reply, const ReplyResult& decoded,
                std::chrono::milliseconds took);

}  // namespace platform::dns
