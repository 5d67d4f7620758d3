// Interface addresses on Windows, from GetAdaptersAddresses. A temporary
// (privacy) address is one whose interface identifier is random
// (IpSuffixOriginRandom); the duplicate address detection state tells
// tentative, duplicate and deprecated addresses.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <memory>
#include <vector>

#include "platform/error.h"
#include "platform/net/interface_address-win32.h"
#include "platform/net/interface_address.h"
#include "platform/net/socket_address-win32.h"
#include "platform/net/winsock-win32.h"
#include "platform/os/windows-win32.h"

namespace platform {

namespace {

constexpr ULONG kQueryFlags =
    GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;

// Every adapter with its addresses; raises when the system cannot list them.
std::vector<uint8_t> QueryAdapters() {
  ULONG size = 16 * 1024;
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::vector<uint8_t> buffer(size);
    ULONG result = GetAdaptersAddresses(AF_UNSPEC, kQueryFlags, nullptr,
                                        reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()),
                                        &size);
    if (result == ERROR_SUCCESS) return buffer;
    if (result == ERROR_NO_DATA) return {};
    if (result != ERROR_BUFFER_OVERFLOW) RaiseSocketError(static_cast<int>(result));
  }
  RaiseSocketError(ERROR_BUFFER_OVERFLOW);
}

const IP_ADAPTER_ADDRESSES* FirstAdapter(const std::vector<uint8_t>& buffer) {
  return buffer.empty() ? nullptr : reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data());
}

std::vector<InterfaceAddress> AddressesOf(const IP_ADAPTER_ADDRESSES& adapter) {
  std::vector<InterfaceAddress> addresses;
  for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter.FirstUnicastAddress;
       unicast != nullptr; unicast = unicast->Next) {
    const sockaddr* socket_address = unicast->Address.lpSockaddr;
    if (socket_address == nullptr) continue;
    const std::optional<IpAddress> address = IpAddressOf(*socket_address);
    if (!address) continue;
    InterfaceAddress entry;
    entry.address = *address;
    entry.temporary = unicast->SuffixOrigin == IpSuffixOriginRandom;
    entry.deprecated = unicast->DadState == IpDadStateDeprecated;
    entry.tentative = unicast->DadState == IpDadStateTentative;
    entry.duplicate =
        unicast->DadState == IpDadStateDuplicate || unicast->DadState == IpDadStateInvalid;
    entry.preferred_lifetime = unicast->PreferredLifetime;
    addresses.push_back(entry);
  }
  return addresses;
}

}  // namespace

std::optional<std::vector<InterfaceAddress>> ListInterfaceAddresses(const std::string& name) {
  const std::vector<uint8_t> buffer = QueryAdapters();
  for (const IP_ADAPTER_ADDRESSES* adapter = FirstAdapter(buffer); adapter != nullptr;
       adapter = adapter->Next) {
    const bool friendly = adapter->FriendlyName != nullptr &&
                          win32::Utf8FromWide(adapter->FriendlyName) == name;
    const bool adapter_name = adapter->AdapterName != nullptr && name == adapter->AdapterName;
    if (friendly || adapter_name) return AddressesOf(*adapter);
  }
  return std::nullopt;
}

namespace win32 {

std::optional<IpAddress> StableSourceAddressFor(const IpAddress& destination) {
  RequireWinsock();
  sockaddr_storage target;
  FillSocketAddress(destination, 0, &target);
  DWORD index = 0;
  if (GetBestInterfaceEx(reinterpret_cast<sockaddr*>(&target), &index) != NO_ERROR) {
    return std::nullopt;
  }
  std::vector<uint8_t> buffer;
  try {
    buffer = QueryAdapters();
  } catch (const Error&) {
    return std::nullopt;  // the connection goes on from the system's choice
  }
  for (const IP_ADAPTER_ADDRESSES* adapter = FirstAdapter(buffer); adapter != nullptr;
       adapter = adapter->Next) {
    if (adapter->Ipv6IfIndex == index) return ChooseStableIPv6(AddressesOf(*adapter));
  }
  return std::nullopt;
}

}  // namespace win32

}  // namespace platform
