#include "platform/net/interface_address.h"

#include "platform/net/address_reach.h"

namespace platform {

std::optional<IpAddress> ChooseStableIPv6(const std::vector<InterfaceAddress>& addresses) {
  const InterfaceAddress* best = nullptr;
  for (const InterfaceAddress& entry : addresses) {
    if (!entry.address.is_v6 || (entry.address.bytes[0] & 0xE0) != 0x20) continue;
    if (entry.temporary || entry.deprecated || entry.tentative || entry.duplicate) continue;
    if (best == nullptr || entry.preferred_lifetime > best->preferred_lifetime) best = &entry;
  }
  if (best == nullptr) return std::nullopt;
  return best->address;
}

std::optional<IpAddress> ChooseInterfaceIPv4(const std::vector<InterfaceAddress>& addresses) {
  for (const InterfaceAddress& entry : addresses) {
    const IpAddress& address = entry.address;
    if (address.is_v6) continue;
    const AddressReach reach = ReachOf(address);
    if (reach == AddressReach::kThisHost || reach == AddressReach::kLink) continue;
    return address;
  }
  return std::nullopt;
}

}  // namespace platform
