// UDP sockets over the BSD socket interface.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/net/poll_timeout.h"
#include "platform/os/run_end-posix.h"
#include "platform/os/run_end.h"
#include "platform/net/socket_address-posix.h"
#include "platform/net/udp_socket.h"

namespace platform {

namespace {

int Descriptor(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

UdpSocket::UdpSocket(const IpAddress& peer, uint16_t port) {
  int fd = socket(peer.is_v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) RaiseSocketError(errno);
  handle_ = fd;

  sockaddr_storage address;
  socklen_t address_size = FillSocketAddress(peer, port, &address);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), address_size) != 0) {
    int error = errno;
    close(fd);
    RaiseSocketError(error);
  }
}

UdpSocket::~UdpSocket() { close(Descriptor(handle_)); }

void UdpSocket::Send(std::span<const uint8_t> datagram) {
  RaiseIfRunEnded();  // no new query once the run has ended
  for (;;) {
    ssize_t sent = send(Descriptor(handle_), datagram.data(), datagram.size(), 0);
    if (sent >= 0) return;
    if (errno != EINTR) RaiseSocketError(errno);
  }
}

std::optional<std::vector<uint8_t>> UdpSocket::Receive(
    size_t max_bytes, std::chrono::steady_clock::time_point deadline) {
  // Left uninitialised: only the octets that recv() writes are copied out.
  auto buffer = std::make_unique_for_overwrite<uint8_t[]>(max_bytes);
  const std::chrono::steady_clock::time_point end = WaitEnd(deadline);
  for (;;) {
    RaiseIfRunEnded();
    // Without blocking, and before any wait: with questions in flight the
    // reply is often here already. A datagram that poll() saw may also have
    // been dropped since (a bad checksum, for one), and then the wait goes on.
    ssize_t got = recv(Descriptor(handle_), buffer.get(), max_bytes, MSG_DONTWAIT);
    if (got >= 0) return std::vector<uint8_t>(buffer.get(), buffer.get() + got);
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) RaiseSocketError(errno);
    if (std::chrono::steady_clock::now() >= end) {
      RaiseIfRunEnded();
      return std::nullopt;
    }
    pollfd waiting[2] = {{Descriptor(handle_), POLLIN, 0}, {StopWakeDescriptor(), POLLIN, 0}};
    int timeout = PollTimeoutMilliseconds(end, std::chrono::steady_clock::now());
    if (poll(waiting, 2, timeout) < 0 && errno != EINTR) RaiseSocketError(errno);
  }
}

}  // namespace platform
