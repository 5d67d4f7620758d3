/// The DNS message codec (RFC 1035 section 4): builds the A or AAAA query that
/// the lookup sends and decodes the server's reply into its records. Works on
/// octets alone, does no I/O and never throws: every outcome, also a refused
/// name or a malformed reply, is a plain value. A failure carries the message
/// of the EIdDnsResolverError that the caller raises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/net_address.h"

namespace platform::dns {

inline constexpr uint16_t kTypeA = 1;
inline constexpr uint16_t kTypeAaaa = 28;
inline constexpr uint16_t kClassIn = 1;

/// Flags word of the query: only RD (recursion desired) set.
inline constexpr uint16_t kQueryFlags = 0x0100;

inline constexpr size_t kHeaderSize = 12;

/// Message for a reply that never came (or came as fewer than 5 octets).
inline constexpr char kTimedOutMessage[] = "TimedOut";

/// Message for a host name that cannot be written as a query name.
inline constexpr char kInvalidHostNameMessage[] = "Ungültiger Hostname";

/// Message for every reply that runs past its end or holds no record.
inline constexpr char kBadPacketSizeMessage[] = "Ungültige Paketgröße 3";

/// The encoded query, or the reason it could not be built.
struct QueryResult {
  std::vector<uint8_t> bytes;
  std::optional<std::string> error;
};

/// The query for the records of `query_type` (kTypeA or kTypeAaaa) of
/// `host_name` with the given ID: flags 0x0100, one question (QTYPE
/// `query_type`, QCLASS 1), no other records. The name is split at
/// every "." into labels written as their octets; one trailing "." adds
/// nothing, and "" or "." ask for the root. A label of more than 63 octets, an
/// empty label elsewhere ("a..b", ".a") or an encoded name of more than 255
/// octets gives kInvalidHostNameMessage.
QueryResult BuildQuery(uint16_t id, std::string_view host_name, uint16_t query_type = kTypeA);

enum class Section { kAnswer, kAuthority, kAdditional };

/// One resource record of a reply.
struct Record {
  Section section = Section::kAnswer;
  /// Labels joined by ".", no trailing dot, octets as received; root is "".
  std::string owner;
  uint16_t type = 0;
  uint16_t record_class = 0;
  uint32_t ttl = 0;
  std::vector<uint8_t> data;
};

/// The decoded reply, or the message of the check that failed.
struct ReplyResult {
  std::vector<Record> records;  // answer, then authority, then additional
  std::optional<std::string> error;
};

/// Checks and decodes `reply` to the query with `query_id`. The checks run in
/// this order, the first failing one giving the error:
///   fewer than 5 octets (an empty span stands for no reply): "TimedOut";
///   fewer than 12: "Empfangenes Paket ist zu klein. Weniger als 12 Byte. 29";
///   another ID: "Ungültige Header-Id <query_id>";
///   RCODE 1 to 15: the server's error message for it;
///   a name, record or count running past the end, a malformed name, or no
///   record at all: "Ungültige Paketgröße 3".
/// QR, OPCODE, AA, TC and RA are not looked at.
ReplyResult DecodeReply(std::span<const uint8_t> reply, uint16_t query_id);

/// The address that `record` holds: an A record of four octets of data or
/// an AAAA record of sixteen; nothing for any other type or length.
std::optional<IpAddress> RecordAddress(const Record& record);

/// The outcome of the search for a host's address.
struct AddressResult {
  std::string address;  // "0.0.0.0" when no record matched
  std::optional<std::string> error;
  uint32_t ttl = 0;     // the matching record's TTL; 0 when none matched
};

/// Walks `records` in order for the first A record whose owner equals
/// `host_name`, ASCII letters compared without case. Its data gives the
/// address: the first four octets in dotted decimal, "" for empty data; data
/// of one to three octets is malformed (kBadPacketSizeMessage).
AddressResult FindHostAddress(const std::vector<Record>& records, std::string_view host_name);

/// The same walk for the first AAAA record: sixteen octets of data give the
/// address in canonical text (FormatIpAddress), empty data gives "", any other
/// length is malformed (kBadPacketSizeMessage); "::" when no record matched.
AddressResult FindHostIPv6Address(const std::vector<Record>& records, std::string_view host_name);

}  // namespace platform::dns
