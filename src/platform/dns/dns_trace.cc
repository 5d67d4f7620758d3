#include "platform/dns/dns_trace.h"

#include <array>

#include "platform/trace.h"

namespace platform::dns {

namespace {

const char* SectionName(Section section) {
  switch (section) {
    case Section::kAnswer:
      return "answer";
    case Section::kAuthority:
      return "authority";
    case Section::kAdditional:
      return "additional";
  }
  return "";
}

std::string DataText(const Record& record) {
  if (const std::optional<IpAddress> address = RecordAddress(record)) {
    return FormatIpAddress(*address);
  }
  return std::to_string(record.data.size()) + " octets of data";
}

}  // namespace

std::string TypeName(uint16_t type) {
  switch (type) {
    case kTypeA:
      return "A";
    case 2:
      return "NS";
    case 5:
      return "CNAME";
    case 6:
      return "SOA";
    case kTypeAaaa:
      return "AAAA";
    default:
      return "TYPE" + std::to_string(type);
  }
}

std::string RcodeName(unsigned rcode) {
  static constexpr std::array<const char*, 6> kNames = {"NOERROR", "FORMERR",  "SERVFAIL",
                                                        "NXDOMAIN", "NOTIMP", "REFUSED"};
  if (rcode < kNames.size()) return kNames[rcode];
  return "RCODE" + std::to_string(rcode);
}

std::string RecordTraceLine(const Record& record) {
  return std::string("DNS ") + SectionName(record.section) + ": " +
         (record.owner.empty() ? "." : record.owner) + " " + TypeName(record.type) + " " +
         DataText(record) + " TTL " + std::to_string(record.ttl);
}

std::vector<std::string> ReplyTraceLines(std::span<const uint8_t> reply,
                                         const ReplyResult& decoded,
                                         std::chrono::milliseconds took) {
  std::string line = "DNS reply after " + std::to_string(took.count()) + " ms: ";
  // The response code sits in the low four bits of the header's fourth octet.
  if (reply.size() >= 4) line += RcodeName(reply[3] & 0x0F) + ", ";
  line += decoded.error ? *decoded.error
                        : std::to_string(decoded.records.size()) + " record(s)";
  std::vector<std::string> lines{line};
  for (const Record& record : decoded.records) lines.push_back(RecordTraceLine(record));
  return lines;
}

void TraceQuery(const IpAddress& server, uint16_t port, const std::string& host_name,
                uint16_t query_type) {
  if (!TraceOn()) return;
  Trace("DNS query to " + FormatIpAddress(server) + " port " + std::to_string(port) + ": " +
        host_name + " " + TypeName(query_type));
}

void TraceReply(std::span<const uint8_t> reply, const ReplyResult& decoded,
                std::chrono::milliseconds took) {
  if (!TraceOn()) return;
  for (const std::string& line : ReplyTraceLines(reply, decoded, took)) Trace(line);
}

}  // namespace platform::dns
