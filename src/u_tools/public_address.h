/// The public address of the network this machine runs in, as a web service
/// reports it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/net/net_address.h"

namespace u_tools {

/// GETs `url` with a fresh client and returns the whole body, converted from
/// the ANSI code page, exactly as received (nothing is trimmed or checked).
/// With kIPv6 the client resolves the URL's host to IPv6 addresses only and so
/// connects over IPv6. Raises the HTTP client's errors.
std::string FetchUrlText(const std::string& url,
                         platform::AddressFamily family = platform::AddressFamily::kIPv4);

/// The public address in an address service's answer: the answer without the
/// spaces, tabs, carriage returns and line feeds at its end. Everything else
/// stays as the service sent it, whether or not it is an address.
std::string PublicAddressIn(std::string_view answer);

/// `text` when it is a dotted-decimal IPv4 address and nothing else: four
/// decimal parts 0 to 255, without sign, without a leading zero in a part of
/// more than one digit. Raises EInvalidPublicAddress "The address service
/// answered no IPv4 address" for any other text.
std::string CheckedIPv4Address(std::string_view text);

/// The canonical text (RFC 5952) of the IPv6 address that `text` is exactly;
/// raises EInvalidPublicAddress when it is none.
std::string CanonicalIPv6Address(std::string_view text);

/// The address of `family` on the network interface `name`: its stable global
/// IPv6 address (platform::ChooseStableIPv6), canonical, or its first IPv4
/// address that is not loopback, link-local or in 0.0.0.0/8 and, unless
/// `allow_private`, not private or special-use either (platform::ReachOf
/// kPrivate: RFC 1918, 100.64.0.0/10, 198.18.0.0/15). Raises EInvalidPublicAddress
/// naming the interface when there is no such interface or it holds no such
/// address (saying so when it holds only private ones).
std::string InterfaceAddressText(const std::string& name, platform::AddressFamily family,
                                 bool allow_private = false);

/// Why a suffix could not make a host's IPv6 address (AddressWithSuffix).
enum class SuffixProblem {
  kNone,
  kNoAddress,     // the suffix or the prefix address is no IPv6 address
  kBitsInPrefix,  // the suffix has a bit set inside the prefix
};

/// A host's IPv6 address made from the public prefix and its suffix: the
/// canonical text, or the problem that left it empty.
struct SuffixedAddress {
  std::string address;
  SuffixProblem problem = SuffixProblem::kNone;
};

/// The address made of the first `prefix_length` bits (48 to 64) of the IPv6
/// address `prefix_address` and the remaining bits of `suffix`, an IPv6
/// address such as "::1a2b:3c4d" (with a /56 prefix "0:0:0:5::1a2b" names
/// subnet 5). A suffix with any bit set inside the prefix is refused: those
/// bits would otherwise be dropped and a wrong address published.
SuffixedAddress AddressWithSuffix(std::string_view prefix_address, std::string_view suffix,
                                  int prefix_length = 64);

}  // namespace u_tools
