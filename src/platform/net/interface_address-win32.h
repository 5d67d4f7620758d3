// The source address for a connection over IPv6 on Windows, where a socket
// cannot ask the system for a public (non-temporary) one.
#pragma once

#include <optional>

#include "platform/net/net_address.h"

namespace platform::win32 {

/// The stable global IPv6 address (ChooseStableIPv6) of the interface over
/// which the system reaches `destination`; nothing when that interface has
/// none or the system cannot tell.
std::optional<IpAddress> StableSourceAddressFor(const IpAddress& destination);

}  // namespace platform::win32
