/// A fluent builder of DNS messages for tests: replies (or any message) with a
/// header, questions and records of the three sections, written as RFC 1035
/// lays them out. Names are given as text split at "."; owner names can be
/// compressed against earlier ones. Counts can be overridden to produce
/// malformed messages. Builds octets only; it checks nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

/// One resource record as it goes on the wire.
struct DnsRr {
  std::string name;
  uint16_t type = 1;
  uint16_t record_class = 1;
  uint32_t ttl = 300;
  std::vector<uint8_t> data;
};

/// A record with `address` as its data (any length, for malformed ones too).
DnsRr ARecord(std::string name, std::vector<uint8_t> address);
/// An AAAA record with `address` as its data (any length).
DnsRr AaaaRecord(std::string name, std::vector<uint8_t> address);
/// A CNAME record pointing at `target` (written uncompressed).
DnsRr CnameRecord(std::string name, std::string_view target);
/// An NS record of `zone` naming `server` (written uncompressed).
DnsRr NsRecord(std::string zone, std::string_view server);
/// The SOA record of `zone`, as an authority section carries it for a name
/// without records of the asked type.
DnsRr SoaRecord(std::string zone);

/// The labels of a name written uncompressed, closing zero included.
std::vector<uint8_t> EncodeDnsName(std::string_view name);

class DnsPacketBuilder {
 public:
  /// ID 0, flags 0x8180 (a recursive answer, RCODE 0), nothing else.
  DnsPacketBuilder() = default;

  /// A reply to `query`: its ID and its first question, labels as sent.
  static DnsPacketBuilder ReplyTo(std::span<const uint8_t> query);

  DnsPacketBuilder& Id(uint16_t id);
  DnsPacketBuilder& Flags(uint16_t flags);
  /// Replaces the low four bits of the flags word.
  DnsPacketBuilder& Rcode(unsigned rcode);
  DnsPacketBuilder& Question(std::string_view name, uint16_t type = 1, uint16_t record_class = 1);
  DnsPacketBuilder& Answer(DnsRr record);
  DnsPacketBuilder& Authority(DnsRr record);
  DnsPacketBuilder& Additional(DnsRr record);
  /// Owner and question names end in a pointer to the longest suffix that
  /// was written before.
  DnsPacketBuilder& Compress(bool on = true);
  /// QDCOUNT, ANCOUNT, NSCOUNT and ARCOUNT as given, whatever the sections hold.
  DnsPacketBuilder& Counts(uint16_t questions, uint16_t answers, uint16_t authority,
                           uint16_t additional);

  std::vector<uint8_t> Build() const;

 private:
  struct QuestionEntry {
    std::vector<std::string> labels;
    uint16_t type;
    uint16_t record_class;
  };

  uint16_t id_ = 0;
  uint16_t flags_ = 0x8180;
  bool compress_ = false;
  std::optional<std::array<uint16_t, 4>> counts_;
  std::vector<QuestionEntry> questions_;
  std::array<std::vector<DnsRr>, 3> sections_;
};

}  // namespace test_support
