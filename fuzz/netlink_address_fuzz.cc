// Fuzz target: the reader of the kernel's address dump and the choice of the
// interface's IPv4 and stable IPv6 address over what it read.
//
// The input is one datagram. It is read for the sequence and the interface
// that its first message names (so the fuzzer gets past both filters) and for
// those the seeds were built with. Properties:
//   - only an error answer carries an error number, and one above zero;
//   - every address takes a message of its own, so the datagram holds at
//     least kMinAddressMessageSize octets for each;
//   - an IPv4 address sets only its four octets, and every address's text
//     reads back as the same address;
//   - the chosen IPv6 address is one of those read, IPv6, global unicast and
//     without a flag that rules it out; the chosen IPv4 address is one of
//     those read, IPv4 and not loopback, link-local or in 0.0.0.0/8.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/net/interface_address.h"
#include "platform/net/net_address.h"
#include "platform/net/netlink_reply-posix.h"

namespace {

using platform::InterfaceAddress;
using platform::IpAddress;
using platform::NetlinkDumpResult;
using platform::NetlinkDumpStatus;

// Where the first message keeps its sequence (in the 16-octet message header)
// and its interface index (in the 8-octet address header after it).
constexpr size_t kSequenceOffset = 8;
constexpr size_t kIndexOffset = 16 + 4;

// The smallest message that yields an address: the message header, the
// address header, one attribute header and an IPv4 address.
constexpr size_t kMinAddressMessageSize = 16 + 8 + 4 + 4;

// The sequence and interface of the seeds.
constexpr uint32_t kSeedSequence = 7;
constexpr uint32_t kSeedIndex = 3;

uint32_t LoadAt(std::span<const uint8_t> data, size_t offset) {
  uint32_t value = 0;
  if (data.size() >= offset + sizeof(value)) std::memcpy(&value, data.data() + offset, sizeof(value));
  return value;
}

bool Contains(const std::vector<InterfaceAddress>& addresses, const IpAddress& address) {
  return std::any_of(addresses.begin(), addresses.end(),
                     [&](const InterfaceAddress& entry) { return entry.address == address; });
}

void CheckAddress(const IpAddress& address) {
  if (!address.is_v6) {
    FUZZ_CHECK(std::all_of(address.bytes.begin() + 4, address.bytes.end(),
                           [](uint8_t octet) { return octet == 0; }));
  }
  const std::string text = platform::FormatIpAddress(address);
  const std::optional<IpAddress> again =
      address.is_v6 ? platform::ParseIPv6(text) : platform::ParseDottedIPv4(text);
  FUZZ_CHECK(again.has_value() && *again == address);
}

void CheckChoices(const std::vector<InterfaceAddress>& addresses) {
  const std::optional<IpAddress> v6 = platform::ChooseStableIPv6(addresses);
  if (v6) {
    FUZZ_CHECK(v6->is_v6 && (v6->bytes[0] & 0xE0) == 0x20);
    FUZZ_CHECK(std::any_of(addresses.begin(), addresses.end(), [&](const InterfaceAddress& e) {
      return e.address == *v6 && !e.temporary && !e.deprecated && !e.tentative && !e.duplicate;
    }));
  }
  const std::optional<IpAddress> v4 = platform::ChooseInterfaceIPv4(addresses);
  if (v4) {
    FUZZ_CHECK(!v4->is_v6 && Contains(addresses, *v4));
    FUZZ_CHECK(v4->bytes[0] != 127 && v4->bytes[0] != 0);
    FUZZ_CHECK(!(v4->bytes[0] == 169 && v4->bytes[1] == 254));
  }
}

void ReadAndCheck(std::span<const uint8_t> datagram, uint32_t sequence, uint32_t index) {
  std::vector<InterfaceAddress> addresses;
  const NetlinkDumpResult result =
      platform::ReadAddressDump(datagram, sequence, index, &addresses);
  if (result.status == NetlinkDumpStatus::kError) {
    FUZZ_CHECK(result.error_number > 0);
  } else {
    FUZZ_CHECK(result.error_number == 0);
  }
  FUZZ_CHECK(addresses.size() * kMinAddressMessageSize <= datagram.size());
  for (const InterfaceAddress& entry : addresses) CheckAddress(entry.address);
  CheckChoices(addresses);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> datagram(data, size);
  ReadAndCheck(datagram, LoadAt(datagram, kSequenceOffset), LoadAt(datagram, kIndexOffset));
  ReadAndCheck(datagram, kSeedSequence, kSeedIndex);
  return 0;
}
