// RFC 1035 message codec. Every read of reply octets goes through ByteReader,
// so a malformed reply ends in an error value and never in a read outside it.
#include "platform/dns/dns_message.h"

#include <algorithm>
#include <array>

#include "platform/byte_reader.h"
#include "platform/limits.h"
#include "platform/net/net_address.h"
#include "platform/text_encoding.h"

namespace platform::dns {

namespace {

using limits::kDnsMaxLabelLength;
using limits::kDnsMaxNameLength;
using limits::kDnsMaxPointerJumps;

void AppendU16(std::vector<uint8_t>& bytes, uint16_t value) {
  bytes.push_back(static_cast<uint8_t>(value >> 8));
  bytes.push_back(static_cast<uint8_t>(value & 0xFF));
}

QueryResult InvalidHostName() { return {{}, kInvalidHostNameMessage}; }

ReplyResult Failure(std::string message) { return {{}, std::move(message)}; }

// Writes the labels of a name that has lost its one optional trailing dot.
// Returns false for an empty or over-long label.
bool AppendLabels(std::vector<uint8_t>& bytes, std::string_view name) {
  size_t start = 0;
  for (;;) {
    size_t dot = name.find('.', start);
    std::string_view label = name.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (label.empty() || label.size() > kDnsMaxLabelLength) return false;
    bytes.push_back(static_cast<uint8_t>(label.size()));
    bytes.insert(bytes.end(), label.begin(), label.end());
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// Expands the name at the reader's position (RFC 1035 section 4.1.4) and
// leaves the reader behind the name as it is stored there, that is behind its
// first compression pointer if it has one. A pointer must point before the
// start of the labels read since the last jump, so every jump goes strictly
// backwards and no pointer chain can loop; jumps and the expanded length are
// capped as well. Label types 01 and 10 (extended, reserved) are refused.
bool ReadName(ByteReader& reader, std::string* name) {
  ByteReader cursor = reader;
  size_t segment_start = cursor.position();
  size_t end_position = 0;
  size_t jumps = 0;
  size_t encoded_length = 1;  // the closing zero octet
  bool first_label = true;
  name->clear();
  for (;;) {
    uint8_t length = 0;
    if (!cursor.ReadU8(&length)) return false;
    if (length == 0) break;
    if ((length & 0xC0) == 0xC0) {
      uint8_t low = 0;
      if (!cursor.ReadU8(&low)) return false;
      size_t target = (size_t{length & 0x3Fu} << 8) | low;
      if (target >= segment_start || ++jumps > kDnsMaxPointerJumps) return false;
      if (jumps == 1) end_position = cursor.position();
      cursor.Seek(target);  // below segment_start, so inside the reply
      segment_start = target;
      continue;
    }
    if ((length & 0xC0) != 0) return false;
    std::span<const uint8_t> label;
    if (!cursor.ReadSpan(length, &label)) return false;
    encoded_length += 1 + label.size();
    if (encoded_length > kDnsMaxNameLength) return false;
    if (!first_label) name->push_back('.');
    name->append(label.begin(), label.end());
    first_label = false;
  }
  return reader.Seek(jumps == 0 ? cursor.position() : end_position);
}

// A question entry: QNAME, QTYPE, QCLASS.
bool SkipQuestion(ByteReader& reader) {
  std::string name;
  return ReadName(reader, &name) && reader.Skip(4);
}

bool ReadRecord(ByteReader& reader, Section section, Record* record) {
  record->section = section;
  uint16_t data_length = 0;
  std::span<const uint8_t> data;
  if (!ReadName(reader, &record->owner) || !reader.ReadU16(&record->type) ||
      !reader.ReadU16(&record->record_class) || !reader.ReadU32(&record->ttl) ||
      !reader.ReadU16(&data_length)) {
    return false;
  }
  ByteReader name_reader = reader;  // the data may point back into the message
  if (!reader.ReadSpan(data_length, &data)) return false;
  record->data.assign(data.begin(), data.end());
  if (record->type == kTypeCname || record->type == kTypeNs) {
    // A target that runs past its data reads as no target, not as a broken reply.
    if (!ReadName(name_reader, &record->target) || name_reader.position() > reader.position()) {
      record->target.clear();
    }
  }
  return true;
}

std::string RcodeMessage(unsigned rcode) {
  switch (rcode) {
    case 1:
      return "Der DNS-Server meldet einen Fehler im Abfrageformat";
    case 2:
      return "Der DNS-Server meldet einen Fehler beim Abfrage-Server";
    case 3:
      return "Der DNS-Server meldet einen Fehler im Abfragenamen";
    case 4:
      return "Der DNS-Server meldet den Fehler, dass die Abfrage nicht implementiert ist";
    case 5:
      return "Der DNS-Server meldet den Fehler, dass die Abfrage zurückgewiesen wurde";
    default:
      return "Server gab einen unbekannten Fehler zurück";
  }
}

// The first record of `type` whose owner is `host_name`, ASCII letters
// compared without case; records of other types and owners are passed over.
const Record* FindHostRecord(const std::vector<Record>& records, uint16_t type,
                             std::string_view host_name) {
  for (const Record& record : records) {
    if (record.type == type && EqualsIgnoringAsciiCase(record.owner, host_name)) return &record;
  }
  return nullptr;
}

bool Named(const std::vector<std::string>& names, std::string_view name) {
  for (const std::string& known : names) {
    if (EqualsIgnoringAsciiCase(known, name)) return true;
  }
  return false;
}

}  // namespace

QueryResult BuildQuery(uint16_t id, std::string_view host_name, uint16_t query_type,
                       uint16_t flags) {
  if (host_name.ends_with('.')) host_name.remove_suffix(1);
  // A name of n octets encodes as n + 2: one length octet more than it has
  // dots, and the closing zero.
  if (!host_name.empty() && host_name.size() + 2 > kDnsMaxNameLength) return InvalidHostName();

  QueryResult result;
  std::vector<uint8_t>& bytes = result.bytes;
  AppendU16(bytes, id);
  AppendU16(bytes, flags);
  AppendU16(bytes, 1);  // QDCOUNT
  AppendU16(bytes, 0);  // ANCOUNT
  AppendU16(bytes, 0);  // NSCOUNT
  AppendU16(bytes, 0);  // ARCOUNT
  if (!host_name.empty() && !AppendLabels(bytes, host_name)) return InvalidHostName();
  bytes.push_back(0);
  AppendU16(bytes, query_type);
  AppendU16(bytes, kClassIn);
  return result;
}

ReplyResult DecodeReply(std::span<const uint8_t> reply, uint16_t query_id) {
  if (reply.size() < 5) return Failure(kTimedOutMessage);
  if (reply.size() < kHeaderSize) {
    return Failure("Empfangenes Paket ist zu klein. Weniger als 12 Byte. 29");
  }
  ByteReader reader(reply);
  uint16_t id = 0, flags = 0, question_count = 0;
  uint16_t counts[3] = {0, 0, 0};  // answer, authority, additional
  reader.ReadU16(&id);
  reader.ReadU16(&flags);
  reader.ReadU16(&question_count);
  for (uint16_t& count : counts) reader.ReadU16(&count);
  if (id != query_id) return Failure("Ungültige Header-Id " + std::to_string(query_id));
  if ((flags & 0x000F) != 0) return Failure(RcodeMessage(flags & 0x000F));

  ReplyResult result;
  result.flags = flags;
  // Nothing is reserved by the counts: each record read consumes at least 11
  // octets, so a count larger than the records present runs into the end.
  if (counts[0] + counts[1] + counts[2] != 0) {
    for (unsigned i = 0; i < question_count; ++i) {
      if (!SkipQuestion(reader)) return Failure(kBadPacketSizeMessage);
    }
    const Section sections[3] = {Section::kAnswer, Section::kAuthority, Section::kAdditional};
    for (int s = 0; s < 3; ++s) {
      for (unsigned i = 0; i < counts[s]; ++i) {
        Record record;
        if (!ReadRecord(reader, sections[s], &record)) return Failure(kBadPacketSizeMessage);
        result.records.push_back(std::move(record));
      }
    }
  }
  if (result.records.empty()) return Failure(kBadPacketSizeMessage);
  return result;
}

bool IsTruncatedReply(std::span<const uint8_t> reply, uint16_t query_id) {
  if (reply.size() < kHeaderSize) return false;
  const uint16_t id = static_cast<uint16_t>((reply[0] << 8) | reply[1]);
  return id == query_id && (reply[2] & (kFlagTruncated >> 8)) != 0;
}

unsigned ReplyRcode(std::span<const uint8_t> reply) {
  return reply.size() < kHeaderSize ? 0 : reply[3] & 0x0Fu;
}

AliasWalk FollowAliases(const std::vector<Record>& records, uint16_t type,
                        std::vector<std::string>& names) {
  AliasWalk walk;
  walk.name = names.back();
  // Each step appends a name not seen before, and there are at most
  // kMaxAliasSteps + 1 of them, so the loop ends.
  for (;;) {
    if (FindHostRecord(records, type, walk.name) != nullptr) {
      walk.has_record = true;
      return walk;
    }
    const Record* alias = FindHostRecord(records, kTypeCname, walk.name);
    if (alias == nullptr) return walk;
    if (alias->target.empty() || Named(names, alias->target) ||
        names.size() > kMaxAliasSteps) {
      walk.dead_end = true;
      return walk;
    }
    names.push_back(alias->target);
    walk.name = alias->target;
  }
}

std::optional<IpAddress> RecordAddress(const Record& record) {
  const std::vector<uint8_t>& data = record.data;
  if (record.type == kTypeA && data.size() == 4) {
    return IpAddress::V4(data[0], data[1], data[2], data[3]);
  }
  if (record.type == kTypeAaaa && data.size() == 16) {
    std::array<uint8_t, 16> octets;
    std::copy(data.begin(), data.end(), octets.begin());
    return IpAddress::V6(octets);
  }
  return std::nullopt;
}

AddressResult FindHostAddress(const std::vector<Record>& records, std::string_view host_name) {
  const Record* record = FindHostRecord(records, kTypeA, host_name);
  if (record == nullptr) return {"0.0.0.0", std::nullopt, std::nullopt};
  const std::vector<uint8_t>& data = record->data;
  if (data.empty()) return {"", std::nullopt, record->ttl};
  if (data.size() < 4) return {"", kBadPacketSizeMessage, std::nullopt};
  return {FormatIpAddress(IpAddress::V4(data[0], data[1], data[2], data[3])), std::nullopt,
          record->ttl};
}

AddressResult FindHostIPv6Address(const std::vector<Record>& records, std::string_view host_name) {
  const Record* record = FindHostRecord(records, kTypeAaaa, host_name);
  if (record == nullptr) return {"::", std::nullopt, std::nullopt};
  const std::vector<uint8_t>& data = record->data;
  if (data.empty()) return {"", std::nullopt, record->ttl};
  if (data.size() != 16) return {"", kBadPacketSizeMessage, std::nullopt};
  return {FormatIpAddress(*RecordAddress(*record)), std::nullopt, record->ttl};
}

}  // namespace platform::dns
