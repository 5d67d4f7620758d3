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
inline constexpr uint16_t kTypeNs = 2;
inline constexpr uint16_t kTypeCname = 5;
inline constexpr uint16_t kTypeSoa = 6;
inline constexpr uint16_t kTypeAaaa = 28;
inline constexpr uint16_t kClassIn = 1;

/// Flags word of the query: only RD (recursion desired) set.
inline constexpr uint16_t kQueryFlags = 0x0100;
/// Flags word of a question to a zone's own server: nothing set.
inline constexpr uint16_t kNoRecursionFlags = 0x0000;

/// Header flags of a reply: AA (an authoritative answer) and TC (truncated).
inline constexpr uint16_t kFlagAuthoritative = 0x0400;
inline constexpr uint16_t kFlagTruncated = 0x0200;

/// The most alias (CNAME) steps followed from a host name to its address.
inline constexpr size_t kMaxAliasSteps = 8;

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

/// The query for the records of `query_type` (kTypeA, kTypeAaaa, kTypeSoa,
/// kTypeNs) of `host_name` with the given ID: flags `flags`, one question (QTYPE
/// `query_type`, QCLASS 1), no other records. The name is split at
/// every "." into labels written as their octets; one trailing "." adds
/// nothing, and "" or "." ask for the root. A label of more than 63 octets, an
/// empty label elsewhere ("a..b", ".a") or an encoded name of more than 255
/// octets gives kInvalidHostNameMessage.
QueryResult BuildQuery(uint16_t id, std::string_view host_name, uint16_t query_type = kTypeA,
                       uint16_t flags = kQueryFlags);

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
  /// CNAME and NS records: the name their data holds, expanded like an owner;
  /// empty when it does not read as a name within the data.
  std::string target;
};

/// The decoded reply, or the message of the check that failed.
struct ReplyResult {
  std::vector<Record> records;  // answer, then authority, then additional
  std::optional<std::string> error;
  uint16_t flags = 0;  // the header's flags word, once the ID has matched
};

/// Checks and decodes `reply` to the query with `query_id`. The checks run in
/// this order, the first failing one giving the error:
///   fewer than 5 octets (an empty span stands for no reply): "TimedOut";
///   fewer than 12: "Empfangenes Paket ist zu klein. Weniger als 12 Byte. 29";
///   another ID: "Ungültige Header-Id <query_id>";
///   RCODE 1 to 15: the server's error message for it;
///   a name, record or count running past the end, a malformed name, or no
///   record at all: "Ungültige Paketgröße 3".
/// QR, OPCODE, AA, TC and RA are not looked at here.
ReplyResult DecodeReply(std::span<const uint8_t> reply, uint16_t query_id);

/// True when `reply` has a whole header with `query_id` and the TC bit: the
/// server had more to say than the datagram holds, so nothing of it is used.
bool IsTruncatedReply(std::span<const uint8_t> reply, uint16_t query_id);

/// The RCODE of `reply`'s header; 0 when it has no whole header.
unsigned ReplyRcode(std::span<const uint8_t> reply);

/// The address that `record` holds: an A record of four octets of data or
/// an AAAA record of sixteen; nothing for any other type or length.
std::optional<IpAddress> RecordAddress(const Record& record);

/// The outcome of the search for a host's address.
struct AddressResult {
  std::string address;  // "0.0.0.0" when no record matched
  std::optional<std::string> error;
  std::optional<uint32_t> ttl;  // of the record that gave the address
};

/// Where the aliases of a reply lead, from the name asked for.
struct AliasWalk {
  /// The name whose record of the asked type the reply holds, or, when it
  /// holds none, the last alias target it names (to be asked for next).
  std::string name;
  /// True when the reply holds a record of the asked type owned by `name`.
  bool has_record = false;
  /// True when the chain cannot go on: it names a name a second time, or
  /// would take more than kMaxAliasSteps steps in all.
  bool dead_end = false;
};

/// Follows the CNAME records of `records` from the last name of `names`
/// (the names of the chain so far, host name first; each new target is
/// appended) until a name owns a record of `type` (kTypeA or kTypeAaaa) or
/// owns no CNAME. Owners are compared without ASCII case; a name owning a
/// record of `type` is never followed further, as a plain reply is read.
AliasWalk FollowAliases(const std::vector<Record>& records, uint16_t type,
                        std::vector<std::string>& names);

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
