// Replies are built with the tests' DNS packet builder; the owner name of the
// answer is compressed against the question, as real servers write it.
#include "bed_dns.h"

#include <cctype>
#include <cstdlib>

#include "support/dns_packet_builder.h"

namespace bench {

namespace {

constexpr size_t kHeaderSize = 12;
constexpr size_t kMaxNameOctets = 255;

constexpr uint16_t kTypeNs = 2;
constexpr uint16_t kTypeSoa = 6;
constexpr uint16_t kTypeAaaa = 28;
constexpr uint16_t kFlagAuthoritative = 0x0400;
constexpr uint16_t kFlagRecursionDesired = 0x0100;

// The question's name as sent, labels joined by ".", and its type; nullopt
// when the name runs past the query, uses a pointer or is longer than a name
// may be.
std::optional<std::string> QuestionName(std::span<const uint8_t> query, uint16_t* type) {
  // The smallest question is 5 octets: an empty name (1), QTYPE (2) and QCLASS (2). The check also
  // guarantees the 12 header octets that AnswerDnsQuery reads later.
  if (query.size() < kHeaderSize + 5) return std::nullopt;
  std::string name;
  size_t pos = kHeaderSize;
  while (true) {
    if (pos >= query.size() || pos - kHeaderSize > kMaxNameOctets) return std::nullopt;
    uint8_t length = query[pos];
    if (length == 0) break;
    // The top two bits mark a compression pointer, and masking them also limits a label to 63
    // octets. For the name "a.bc", `pos` goes 12, 14, 17 and stops at the zero there, so the query
    // needs at least 22 octets.
    if ((length & 0xC0) != 0 || pos + 1 + length > query.size()) return std::nullopt;
    if (!name.empty()) name += '.';
    name.append(reinterpret_cast<const char*>(&query[pos + 1]), length);
    pos += 1 + length;
  }
  if (pos + 1 + 4 > query.size()) return std::nullopt;  // QTYPE and QCLASS
  *type = static_cast<uint16_t>((query[pos + 1] << 8) | query[pos + 2]);
  return name;
}

// DNS names compare without regard to case. Table keys must therefore be in lower case to be
// found.
std::string LowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::optional<std::array<uint8_t, 4>> ParseIPv4(const std::string& text) {
  std::array<uint8_t, 4> octets{};
  size_t pos = 0;
  for (size_t i = 0; i < 4; ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
    size_t start = pos;
    unsigned value = 0;
    // Stopping at three digits keeps `value` at 999 or less, and a fourth digit then fails the
    // check for a dot or for the end. Leading zeros are accepted and read as decimal, so "010" is
    // 10.
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) &&
           pos - start < 3) {
      value = value * 10 + static_cast<unsigned>(text[pos] - '0');
      ++pos;
    }
    if (pos == start || value > 255) return std::nullopt;
    octets[i] = static_cast<uint8_t>(value);
  }
  if (pos != text.size()) return std::nullopt;
  return octets;
}

DnsAnswer AnswerDnsQuery(std::span<const uint8_t> query, const DnsTable& table, DnsRole role) {
  DnsAnswer answer;
  uint16_t type = 0;
  std::optional<std::string> name = QuestionName(query, &type);
  if (!name) return answer;
  answer.aaaa = type == kTypeAaaa;
  auto builder = test_support::DnsPacketBuilder::ReplyTo(query);
  builder.Compress();
  const std::string lower = LowerCase(*name);
  // QuestionName has succeeded, so these octets exist.
  const uint16_t asked_flags = static_cast<uint16_t>((query[2] << 8) | query[3]);
  if (role == DnsRole::kZoneServer) {
    // The zone's own server does not recurse: a query with the recursion bit set gets REFUSED (5),
    // even for a name in the table.
    if ((asked_flags & kFlagRecursionDesired) != 0) {
      answer.reply = builder.Flags(0x8000 | kFlagAuthoritative).Rcode(5).Build();
      return answer;
    }
    builder.Flags(0x8000 | kFlagAuthoritative);
  }
  const std::string zone = kBenchZone;
  const bool in_zone = lower == zone || lower.ends_with("." + zone);
  if (role == DnsRole::kResolver && in_zone && (type == kTypeSoa || type == kTypeNs)) {
    answer.known = true;
    if (type == kTypeSoa && lower == zone) {
      builder.Answer(test_support::SoaRecord(zone));
    } else if (type == kTypeSoa) {
      // Below the top of the zone there is no SOA to return, so it goes in the authority section,
      // which tells the asker where the zone begins.
      builder.Authority(test_support::SoaRecord(zone));
    } else if (lower == zone) {
      builder.Answer({zone, kTypeNs, 1, 300, test_support::EncodeDnsName(kZoneServerName)});
      // Dereferenced unchecked, so the constant must stay a valid dotted IPv4 address. It goes
      // along as glue, saving the asker a second lookup for the server's name.
      const std::array<uint8_t, 4> address = *ParseIPv4(kZoneServerAddress);
      builder.Additional(
          test_support::ARecord(kZoneServerName, std::vector<uint8_t>(address.begin(), address.end())));
    } else {
      builder.Authority(test_support::SoaRecord(zone));
    }
    answer.reply = builder.Build();
    return answer;
  }
  auto found = table.find(lower);
  if (found == table.end()) {
    // Code 3 is NXDOMAIN.
    builder.Rcode(3);
  } else {
    answer.known = true;
    const DnsAddresses& addresses = found->second;
    // The owner name keeps the spelling of the question, while the lookup used the lower-case
    // copy.
    builder.Answer(answer.aaaa
                       ? test_support::AaaaRecord(*name, std::vector<uint8_t>(
                                                             addresses.ipv6.begin(),
                                                             addresses.ipv6.end()))
                       : test_support::ARecord(*name, std::vector<uint8_t>(addresses.ipv4.begin(),
                                                                           addresses.ipv4.end())));
  }
  answer.reply = builder.Build();
  return answer;
}

}  // namespace bench
