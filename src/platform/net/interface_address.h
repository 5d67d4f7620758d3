/// The addresses of this machine's network interfaces, and the choice of the
/// one address of a family that may stand for the machine in public.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/net_address.h"

namespace platform {

/// A preferred lifetime that never ends (a manually set address).
inline constexpr uint32_t kForeverLifetime = 0xFFFFFFFF;

/// One address of an interface with what the system says of its state.
struct InterfaceAddress {
  IpAddress address;
  bool temporary = false;   // a privacy address, replaced from time to time
  bool deprecated = false;  // its preferred lifetime is over
  bool tentative = false;   // duplicate address detection is not done yet
  bool duplicate = false;   // duplicate address detection failed
  uint32_t preferred_lifetime = kForeverLifetime;  // seconds left
  bool operator==(const InterfaceAddress&) const = default;
};

/// Every address of the interface called `name` (on Windows its friendly
/// name or its adapter name), in the system's order. Nothing when the system
/// has no such interface; a failure of the system's interface query raises
/// EIdSocketError.
std::optional<std::vector<InterfaceAddress>> ListInterfaceAddresses(const std::string& name);

/// The IPv6 address of `addresses` that is global unicast (2000::/3) and
/// neither temporary, deprecated, tentative nor a duplicate; of several, the
/// one with the longest preferred lifetime (the first of equals). Link-local
/// and unique-local addresses never.
std::optional<IpAddress> ChooseStableIPv6(const std::vector<InterfaceAddress>& addresses);

/// The first IPv4 address of `addresses` that is not loopback (127.0.0.0/8),
/// link-local (169.254.0.0/16) or in 0.0.0.0/8 (ReachOf kThisHost or kLink).
std::optional<IpAddress> ChooseInterfaceIPv4(const std::vector<InterfaceAddress>& addresses);

}  // namespace platform
