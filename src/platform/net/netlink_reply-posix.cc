// Netlink messages (RFC 3549; the layouts of linux/netlink.h, rtnetlink.h and
// if_addr.h): a datagram holds messages, each a header and a body padded to
// four octets; an address message's body is struct ifaddrmsg followed by
// attributes, each a length, a type and its data, padded to four octets.
#include "platform/net/netlink_reply-posix.h"

#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstring>
#include <optional>

namespace platform {

namespace {

constexpr size_t kAlignment = 4;

size_t Aligned(size_t length) { return (length + kAlignment - 1) & ~(kAlignment - 1); }

// The rest of `data` after `length` octets and their padding; empty when the
// padding runs past the end (the last item of a datagram may lack it).
std::span<const uint8_t> After(std::span<const uint8_t> data, size_t length) {
  const size_t step = Aligned(length);
  return step >= data.size() ? std::span<const uint8_t>() : data.subspan(step);
}

template <typename T>
T Load(std::span<const uint8_t> data) {
  T value;
  std::memcpy(&value, data.data(), sizeof(T));
  return value;
}

// One address message's body; false when its lengths are broken.
bool ReadAddressMessage(std::span<const uint8_t> body, uint32_t interface_index,
                        std::vector<InterfaceAddress>* out) {
  if (body.size() < sizeof(ifaddrmsg)) return false;
  const auto header = Load<ifaddrmsg>(body);
  if (header.ifa_index != interface_index) return true;
  if (header.ifa_family != AF_INET && header.ifa_family != AF_INET6) return true;
  const bool is_v6 = header.ifa_family == AF_INET6;
  const size_t address_size = is_v6 ? 16 : 4;

  uint32_t flags = header.ifa_flags;
  std::optional<IpAddress> local;
  std::optional<IpAddress> address;
  uint32_t preferred_lifetime = kForeverLifetime;
  std::span<const uint8_t> attributes = After(body, sizeof(ifaddrmsg));
  while (!attributes.empty()) {
    if (attributes.size() < sizeof(rtattr)) return false;
    const auto attribute = Load<rtattr>(attributes);
    if (attribute.rta_len < sizeof(rtattr) || attribute.rta_len > attributes.size()) return false;
    std::span<const uint8_t> data =
        attributes.subspan(sizeof(rtattr), attribute.rta_len - sizeof(rtattr));
    if ((attribute.rta_type == IFA_LOCAL || attribute.rta_type == IFA_ADDRESS) &&
        data.size() == address_size) {
      IpAddress value;
      value.is_v6 = is_v6;
      std::memcpy(value.bytes.data(), data.data(), address_size);
      (attribute.rta_type == IFA_LOCAL ? local : address) = value;
    } else if (attribute.rta_type == IFA_FLAGS && data.size() >= sizeof(uint32_t)) {
      flags = Load<uint32_t>(data);
    } else if (attribute.rta_type == IFA_CACHEINFO && data.size() >= sizeof(ifa_cacheinfo)) {
      preferred_lifetime = Load<ifa_cacheinfo>(data).ifa_prefered;
    }
    attributes = After(attributes, attribute.rta_len);
  }
  if (!local && !address) return true;
  InterfaceAddress entry;
  entry.address = local ? *local : *address;
  entry.temporary = (flags & IFA_F_TEMPORARY) != 0;
  entry.deprecated = (flags & IFA_F_DEPRECATED) != 0;
  entry.tentative = (flags & IFA_F_TENTATIVE) != 0;
  entry.duplicate = (flags & IFA_F_DADFAILED) != 0;
  entry.preferred_lifetime = preferred_lifetime;
  out->push_back(entry);
  return true;
}

}  // namespace

NetlinkDumpResult ReadAddressDump(std::span<const uint8_t> datagram, uint32_t sequence,
                                  uint32_t interface_index, std::vector<InterfaceAddress>* out) {
  std::span<const uint8_t> rest = datagram;
  while (!rest.empty()) {
    if (rest.size() < sizeof(nlmsghdr)) return {NetlinkDumpStatus::kMalformed};
    const auto header = Load<nlmsghdr>(rest);
    if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > rest.size()) {
      return {NetlinkDumpStatus::kMalformed};
    }
    std::span<const uint8_t> body =
        rest.subspan(sizeof(nlmsghdr), header.nlmsg_len - sizeof(nlmsghdr));
    rest = After(rest, header.nlmsg_len);
    if (header.nlmsg_seq != sequence) continue;
    if (header.nlmsg_type == NLMSG_DONE) return {NetlinkDumpStatus::kDone};
    if (header.nlmsg_type == NLMSG_ERROR) {
      if (body.size() < sizeof(int32_t)) return {NetlinkDumpStatus::kMalformed};
      const int32_t error = Load<int32_t>(body);  // the negative error number, or 0
      if (error == 0) return {NetlinkDumpStatus::kDone};
      const int64_t number = error < 0 ? -int64_t{error} : int64_t{error};
      return {NetlinkDumpStatus::kError, static_cast<int>(number > 0x7FFFFFFF ? 0x7FFFFFFF : number)};
    }
    if (header.nlmsg_type == RTM_NEWADDR && !ReadAddressMessage(body, interface_index, out)) {
      return {NetlinkDumpStatus::kMalformed};
    }
  }
  return {NetlinkDumpStatus::kMore};
}

}  // namespace platform
