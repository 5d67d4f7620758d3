// Fuzz target: the DNS reply decoder and the address search over its records.
//
// The input is one reply datagram. It is decoded for the ID it carries (so the
// fuzzer gets past the ID check) and once for another ID. Properties: a decoded
// reply holds at least one record and no more than its octets can carry, every
// owner name fits the name limit, the address found is "0.0.0.0", empty or
// four decimal numbers 0 to 255, and the IPv6 address found is "::", empty or
// canonical text that reads back as itself. The targets of CNAME and NS
// records fit the name limit as owners do, and the alias walk over the
// records ends within its step limit, on a name of the chain.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/dns/dns_message.h"
#include "platform/limits.h"
#include "platform/net/net_address.h"

namespace {

using platform::dns::AddressResult;
using platform::dns::ReplyResult;

// The smallest record: a root owner (one octet) and the ten octets of TYPE,
// CLASS, TTL and RDLENGTH.
constexpr size_t kMinRecordSize = 11;

bool IsDottedQuad(std::string_view text) {
  int parts = 0;
  while (true) {
    size_t digits = 0;
    int value = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
      value = value * 10 + (text[digits] - '0');
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return false;
    if (digits > 1 && text[0] == '0') return false;  // no leading zeros
    text.remove_prefix(digits);
    if (++parts == 4) return text.empty();
    if (text.empty() || text[0] != '.') return false;
    text.remove_prefix(1);
  }
}

void CheckReply(const ReplyResult& result, size_t reply_size) {
  if (result.error) {
    FUZZ_CHECK(result.records.empty());
    FUZZ_CHECK(!result.error->empty());
    return;
  }
  FUZZ_CHECK(!result.records.empty());
  FUZZ_CHECK(reply_size >= platform::dns::kHeaderSize);
  FUZZ_CHECK(result.records.size() * kMinRecordSize <= reply_size - platform::dns::kHeaderSize);
  size_t data_octets = 0;
  for (const platform::dns::Record& record : result.records) {
    // An encoded name of at most 255 octets expands to at most 253 characters.
    FUZZ_CHECK(record.owner.size() + 2 <= platform::limits::kDnsMaxNameLength);
    FUZZ_CHECK(record.target.size() + 2 <= platform::limits::kDnsMaxNameLength);
    if (record.type != platform::dns::kTypeCname && record.type != platform::dns::kTypeNs) {
      FUZZ_CHECK(record.target.empty());
    }
    data_octets += record.data.size();
  }
  FUZZ_CHECK(data_octets <= reply_size);
}

void CheckAddress(const AddressResult& found) {
  if (found.error) return;
  FUZZ_CHECK(found.address.empty() || found.address == "0.0.0.0" ||
             IsDottedQuad(found.address));
}

void CheckIPv6Address(const AddressResult& found) {
  if (found.error || found.address.empty() || found.address == "::") return;
  std::optional<platform::IpAddress> address = platform::ParseIPv6(found.address);
  FUZZ_CHECK(address.has_value());
  FUZZ_CHECK(platform::FormatIpAddress(*address) == found.address);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> reply(data, size);
  uint16_t own_id = size >= 2 ? static_cast<uint16_t>((data[0] << 8) | data[1]) : 0;

  ReplyResult other = platform::dns::DecodeReply(reply, static_cast<uint16_t>(own_id ^ 1));
  CheckReply(other, size);

  ReplyResult result = platform::dns::DecodeReply(reply, own_id);
  CheckReply(result, size);
  if (result.error) return 0;

  // Search for the first owner as written, in upper case, and for a name that
  // no record carries, so that the match, the case rule and the miss all run.
  std::string owner = result.records.front().owner;
  std::string upper = owner;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  CheckAddress(platform::dns::FindHostAddress(result.records, owner));
  CheckAddress(platform::dns::FindHostAddress(result.records, upper));
  AddressResult missing = platform::dns::FindHostAddress(result.records, owner + ".absent");
  CheckAddress(missing);
  CheckIPv6Address(platform::dns::FindHostIPv6Address(result.records, owner));
  CheckIPv6Address(platform::dns::FindHostIPv6Address(result.records, upper));

  for (uint16_t type : {platform::dns::kTypeA, platform::dns::kTypeAaaa}) {
    std::vector<std::string> names{owner};
    platform::dns::AliasWalk walk = platform::dns::FollowAliases(result.records, type, names);
    FUZZ_CHECK(names.size() <= platform::dns::kMaxAliasSteps + 1);
    FUZZ_CHECK(walk.name == names.back());
    FUZZ_CHECK(!(walk.has_record && walk.dead_end));
    if (walk.has_record) CheckAddress(platform::dns::FindHostAddress(result.records, walk.name));
  }
  FUZZ_CHECK(platform::dns::ReplyRcode(reply) <= 15);
  if (platform::dns::IsTruncatedReply(reply, own_id)) FUZZ_CHECK(size >= platform::dns::kHeaderSize);
  return 0;
}
