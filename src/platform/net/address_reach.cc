#include "platform/net/address_reach.h"

#include <cstdint>

namespace platform {

namespace {

AddressReach ReachOfIPv4(const uint8_t* b) {
  if (b[0] == 0 || b[0] == 127) return AddressReach::kThisHost;
  if (b[0] == 169 && b[1] == 254) return AddressReach::kLink;
  if (b[0] == 10 || (b[0] == 100 && (b[1] & 0xc0) == 64) || (b[0] == 172 && (b[1] & 0xf0) == 16) ||
      (b[0] == 192 && b[1] == 168) || (b[0] == 198 && (b[1] & 0xfe) == 18)) {
    return AddressReach::kPrivate;
  }
  return AddressReach::kPublic;
}

// True when the first `count` octets of `b` are all zero.
bool ZeroOctets(const uint8_t* b, int count) {
  for (int i = 0; i < count; ++i) {
    if (b[i] != 0) return false;
  }
  return true;
}

}  // namespace

AddressReach ReachOf(const IpAddress& address) {
  const uint8_t* b = address.bytes.data();
  if (!address.is_v6) return ReachOfIPv4(b);
  if (ZeroOctets(b, 10) && b[10] == 0xff && b[11] == 0xff) return ReachOfIPv4(b + 12);
  if (ZeroOctets(b, 15) && (b[15] == 0 || b[15] == 1)) return AddressReach::kThisHost;
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return AddressReach::kLink;
  if ((b[0] & 0xfe) == 0xfc) return AddressReach::kPrivate;
  return AddressReach::kPublic;
}

}  // namespace platform
