#include "u_tools/public_address.h"

#include "platform/error.h"
#include "platform/http/http_client.h"
#include "platform/limits.h"
#include "platform/net/address_reach.h"
#include "platform/net/interface_address.h"
#include "platform/net/net_address.h"
#include "platform/os/ansi_code_page.h"
#include "platform/response_buffer.h"

namespace u_tools {

// Both objects live for this call alone; the client (and its connection)
// goes first.
std::string FetchUrlText(const std::string& url, platform::AddressFamily family) {
  platform::ResponseBuffer buffer;
  platform::HttpClient client({}, family);
  client.Get(url, buffer, {platform::limits::kPublicAddressMaxBodyBytes, "public-address answer"});
  buffer.SetPosition(0);
  return platform::Utf8FromAnsiCodePage(buffer.ReadOctets(buffer.size()));
}

std::string PublicAddressIn(std::string_view answer) {
  const size_t end = answer.find_last_not_of(" \t\r\n");
  return std::string(answer.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

std::string CheckedIPv4Address(std::string_view text) {
  // ParseDottedIPv4 reads "01" as 1; the address's own text rules that out,
  // and every other form that is not exactly the address.
  std::optional<platform::IpAddress> address = platform::ParseDottedIPv4(text);
  if (!address || platform::FormatIpAddress(*address) != text) {
    throw platform::Error(platform::kind::kInvalidPublicAddress,
                          "The address service answered no IPv4 address");
  }
  return std::string(text);
}

std::string CanonicalIPv6Address(std::string_view text) {
  std::optional<platform::IpAddress> address = platform::ParseIPv6(text);
  if (!address) {
    throw platform::Error(platform::kind::kInvalidPublicAddress,
                          "The IPv6 address service answered no IPv6 address");
  }
  return platform::FormatIpAddress(*address);
}

std::string InterfaceAddressText(const std::string& name, platform::AddressFamily family,
                                 bool allow_private) {
  std::optional<std::vector<platform::InterfaceAddress>> addresses =
      platform::ListInterfaceAddresses(name);
  if (!addresses) {
    throw platform::Error(platform::kind::kInvalidPublicAddress,
                          "There is no network interface named " + name);
  }
  if (family == platform::AddressFamily::kIPv6) {
    std::optional<platform::IpAddress> address = platform::ChooseStableIPv6(*addresses);
    if (!address) {
      throw platform::Error(platform::kind::kInvalidPublicAddress,
                            "The network interface " + name +
                                " has no global IPv6 address that is stable and preferred");
    }
    return platform::FormatIpAddress(*address);
  }
  std::vector<platform::InterfaceAddress> public_ones;
  for (const platform::InterfaceAddress& entry : *addresses) {
    if (platform::ReachOf(entry.address) == platform::AddressReach::kPublic) {
      public_ones.push_back(entry);
    }
  }
  std::optional<platform::IpAddress> address =
      platform::ChooseInterfaceIPv4(allow_private ? *addresses : public_ones);
  if (address) return platform::FormatIpAddress(*address);
  if (platform::ChooseInterfaceIPv4(*addresses)) {
    throw platform::Error(platform::kind::kInvalidPublicAddress,
                          "The network interface " + name +
                              " has only private or special-use IPv4 addresses "
                              "(AllowPrivateAddress=1 takes them)");
  }
  throw platform::Error(platform::kind::kInvalidPublicAddress,
                        "The network interface " + name +
                            " has no IPv4 address that is not loopback, link-local or in "
                            "0.0.0.0/8");
}

SuffixedAddress AddressWithSuffix(std::string_view prefix_address, std::string_view suffix,
                                  int prefix_length) {
  std::optional<platform::IpAddress> prefix = platform::ParseIPv6(prefix_address);
  std::optional<platform::IpAddress> interface_id = platform::ParseIPv6(suffix);
  if (!prefix || !interface_id) return {"", SuffixProblem::kNoAddress};
  platform::IpAddress joined = *prefix;
  for (int bit = 0; bit < 128; ++bit) {
    const size_t octet = static_cast<size_t>(bit / 8);
    const auto mask = static_cast<uint8_t>(0x80u >> (bit % 8));
    if (bit < prefix_length) {
      if ((interface_id->bytes[octet] & mask) != 0) return {"", SuffixProblem::kBitsInPrefix};
      continue;
    }
    joined.bytes[octet] = static_cast<uint8_t>((joined.bytes[octet] & ~mask) |
                                               (interface_id->bytes[octet] & mask));
  }
  return {platform::FormatIpAddress(joined), SuffixProblem::kNone};
}

}  // namespace u_tools
