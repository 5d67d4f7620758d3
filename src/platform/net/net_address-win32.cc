// Name resolution and socket error texts on Winsock.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/error.h"
#include "platform/net/net_address.h"
#include "platform/net/socket_address-win32.h"
#include "platform/net/winsock-win32.h"
#include "platform/os/windows-win32.h"

namespace platform {

std::optional<IpAddress> ParseIPv6(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  std::wstring terminated = win32::Widen(text);
  IN6_ADDR raw{};
  if (InetPtonW(AF_INET6, terminated.c_str(), &raw) != 1) return std::nullopt;
  IpAddress address;
  address.is_v6 = true;
  std::memcpy(address.bytes.data(), &raw, 16);
  return address;
}

std::vector<IpAddress> SystemNameLookup(const std::string& host, AddressFamily family) {
  win32::RequireWinsock();
  ADDRINFOW hints{};
  hints.ai_family = family == AddressFamily::kIPv6 ? AF_INET6 : AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  ADDRINFOW* found = nullptr;
  if (GetAddrInfoW(win32::Widen(host).c_str(), nullptr, &hints, &found) != 0) return {};
  std::unique_ptr<ADDRINFOW, decltype(&FreeAddrInfoW)> guard(found, FreeAddrInfoW);
  std::vector<IpAddress> addresses;
  for (const ADDRINFOW* entry = found; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_addr == nullptr) continue;
    if (const std::optional<IpAddress> address = IpAddressOf(*entry->ai_addr)) {
      addresses.push_back(*address);
    }
  }
  return addresses;
}

std::string SocketErrorText(int error_number) {
  return win32::SystemErrorText(static_cast<unsigned long>(error_number));
}

void RaiseSocketError(int error_number) {
  throw SocketError(error_number, SocketErrorText(error_number));
}

}  // namespace platform
