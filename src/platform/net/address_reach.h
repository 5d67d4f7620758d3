/// How far an address reaches: the one list of the ranges that never stand
/// for a machine in public, shared by the record check and MyIPInterface.
#pragma once

#include "platform/net/net_address.h"

namespace platform {

enum class AddressReach {
  kThisHost,  // IPv4 0.0.0.0/8 and 127.0.0.0/8; IPv6 :: and ::1
  kLink,      // 169.254.0.0/16; fe80::/10
  kPrivate,   // 10/8, 100.64/10, 172.16/12, 192.168/16, 198.18/15; fc00::/7
  kPublic,    // every other address
};

/// The reach of `address`; an IPv4-mapped IPv6 address (::ffff:a.b.c.d)
/// reaches as its IPv4 address does.
AddressReach ReachOf(const IpAddress& address);

}  // namespace platform
