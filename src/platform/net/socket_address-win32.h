// The system's socket address for an IpAddress, shared by the Winsock files of
// this folder.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/net/net_address.h"

namespace platform {

/// Fills `out` with `address` and `port`; returns the size to pass on.
inline int FillSocketAddress(const IpAddress& address, uint16_t port, sockaddr_storage* out) {
  std::memset(out, 0, sizeof(*out));
  if (address.is_v6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(out);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    std::memcpy(&in6->sin6_addr, address.bytes.data(), 16);
    return sizeof(sockaddr_in6);
  }
  auto* in4 = reinterpret_cast<sockaddr_in*>(out);
  in4->sin_family = AF_INET;
  in4->sin_port = htons(port);
  std::memcpy(&in4->sin_addr, address.bytes.data(), 4);
  return sizeof(sockaddr_in);
}

/// The address held by the system's socket address `address`; nothing for a
/// family other than IPv4 and IPv6.
inline std::optional<IpAddress> IpAddressOf(const sockaddr& address) {
  IpAddress result;
  if (address.sa_family == AF_INET6) {
    result.is_v6 = true;
    std::memcpy(result.bytes.data(), &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr,
                16);
  } else if (address.sa_family == AF_INET) {
    std::memcpy(result.bytes.data(), &reinterpret_cast<const sockaddr_in&>(address).sin_addr, 4);
  } else {
    return std::nullopt;
  }
  return result;
}

}  // namespace platform
