/// Reading of the Linux kernel's answer to an address dump (RTM_GETADDR over
/// a NETLINK_ROUTE socket). Pure: takes the octets of one datagram and never
/// reads outside them; every length in them is checked before it is used.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/net/interface_address.h"

namespace platform {

enum class NetlinkDumpStatus {
  kMore,       // the dump goes on in the next datagram
  kDone,       // the dump's end (NLMSG_DONE) was read
  kError,      // the kernel answered an error; see error_number
  kMalformed,  // a length points outside the datagram or below its minimum
};

struct NetlinkDumpResult {
  NetlinkDumpStatus status = NetlinkDumpStatus::kMore;
  int error_number = 0;  // for kError: the system's error number
};

/// Reads the messages of one datagram of the dump whose request carried
/// `sequence`, appending every address of the interface `interface_index` to
/// `out` (IFA_LOCAL where given, else IFA_ADDRESS; the flags from IFA_FLAGS
/// where given, else from the header; the preferred lifetime from
/// IFA_CACHEINFO). Messages of other sequences are passed over.
NetlinkDumpResult ReadAddressDump(std::span<const uint8_t> datagram, uint32_t sequence,
                                  uint32_t interface_index, std::vector<InterfaceAddress>* out);

}  // namespace platform
