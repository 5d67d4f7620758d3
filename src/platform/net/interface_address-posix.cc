// Interface addresses on Linux, from a netlink address dump: unlike
// getifaddrs() it gives each address's flags (temporary, deprecated,
// tentative, duplicate) and its preferred lifetime.
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/error.h"
#include "platform/net/interface_address.h"
#include "platform/net/netlink_reply-posix.h"
#include "platform/net/poll_timeout.h"

namespace platform {

namespace {

// The dump of one machine's addresses is a few kilobytes; these bounds only
// keep a broken kernel answer from holding the run or growing memory.
constexpr size_t kMaxDumpBytes = 4 * 1024 * 1024;
constexpr std::chrono::milliseconds kDumpTimeout{5000};
constexpr uint32_t kSequence = 1;

class NetlinkSocket {
 public:
  NetlinkSocket() : fd_(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {
    if (fd_ < 0) RaiseSocketError(errno);
  }
  ~NetlinkSocket() { close(fd_); }
  NetlinkSocket(const NetlinkSocket&) = delete;
  NetlinkSocket& operator=(const NetlinkSocket&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

struct AddressDumpRequest {
  nlmsghdr header;
  ifaddrmsg body;
};

}  // namespace

std::optional<std::vector<InterfaceAddress>> ListInterfaceAddresses(const std::string& name) {
  if (name.empty() || name.size() >= IF_NAMESIZE) return std::nullopt;
  const unsigned index = if_nametoindex(name.c_str());
  if (index == 0) return std::nullopt;

  NetlinkSocket netlink;
  AddressDumpRequest request{};
  request.header.nlmsg_len = sizeof(request);
  request.header.nlmsg_type = RTM_GETADDR;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = kSequence;
  request.body.ifa_family = AF_UNSPEC;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(netlink.get(), &request, sizeof(request), 0,
             reinterpret_cast<const sockaddr*>(&kernel), sizeof(kernel)) < 0) {
    RaiseSocketError(errno);
  }

  std::vector<InterfaceAddress> addresses;
  std::vector<uint8_t> datagram(64 * 1024);
  const auto deadline = std::chrono::steady_clock::now() + kDumpTimeout;
  size_t received = 0;
  while (true) {
    pollfd entry{netlink.get(), POLLIN, 0};
    const int ready =
        poll(&entry, 1, PollTimeoutMilliseconds(deadline, std::chrono::steady_clock::now()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) RaiseSocketError(errno);
    if (ready == 0) RaiseSocketError(ETIMEDOUT);
    // MSG_TRUNC: the datagram's whole length, so a cut one is recognised.
    const ssize_t got = recv(netlink.get(), datagram.data(), datagram.size(), MSG_TRUNC);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) RaiseSocketError(errno);
    if (static_cast<size_t>(got) > datagram.size()) RaiseSocketError(EMSGSIZE);
    received += static_cast<size_t>(got);
    if (received > kMaxDumpBytes) RaiseSocketError(EMSGSIZE);
    const NetlinkDumpResult result = ReadAddressDump(
        std::span<const uint8_t>(datagram.data(), static_cast<size_t>(got)), kSequence, index,
        &addresses);
    switch (result.status) {
      case NetlinkDumpStatus::kMore:
        continue;
      case NetlinkDumpStatus::kDone:
        return addresses;
      case NetlinkDumpStatus::kError:
        RaiseSocketError(result.error_number);
      case NetlinkDumpStatus::kMalformed:
        RaiseSocketError(EBADMSG);
    }
  }
}

}  // namespace platform
