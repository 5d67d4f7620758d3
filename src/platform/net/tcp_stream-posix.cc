// TCP connections on POSIX sockets. The socket stays non-blocking for its
// whole life; every wait goes through poll() with the remaining time.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/net/poll_timeout.h"
#include "platform/os/run_end-posix.h"
#include "platform/os/run_end.h"
#include "platform/net/socket_address-posix.h"
#include "platform/net/tcp_stream.h"

namespace platform {

Error ConnectTimeoutError() { return Error(kind::kConnectTimeout, "Connect timed out."); }

Error ReadTimeoutError() { return Error(kind::kReadTimeout, "Read timed out."); }

namespace {

using Clock = TcpStream::Clock;

// Closes the descriptor unless released; keeps Connect free of leaks on every
// raising path.
class SocketGuard {
 public:
  explicit SocketGuard(int fd) : fd_(fd) {}
  ~SocketGuard() {
    if (fd_ >= 0) close(fd_);
  }
  SocketGuard(const SocketGuard&) = delete;
  SocketGuard& operator=(const SocketGuard&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Polls `fd` for `events` until `deadline`, beside the run's stop pipe.
// Returns false on time-out; raises on a poll failure and when the run ends
// (its deadline or a stop) first.
bool PollUntil(int fd, short events, Clock::time_point deadline) {
  const Clock::time_point end = WaitEnd(deadline);
  while (true) {
    RaiseIfRunEnded();
    pollfd entries[2] = {{fd, events, 0}, {StopWakeDescriptor(), POLLIN, 0}};
    int ready = poll(entries, 2, PollTimeoutMilliseconds(end, Clock::now()));
    if (ready > 0 && entries[0].revents != 0) return true;
    if (ready >= 0) {
      if (Clock::now() >= end) {
        RaiseIfRunEnded();
        return false;
      }
      continue;
    }
    if (errno != EINTR) RaiseSocketError(errno);
  }
}

// Asks the kernel for a public source address rather than a temporary one
// (RFC 5014). A kernel without the option, or with only temporary addresses,
// connects from its own choice as before.
void PreferPublicSource(int fd) {
#ifdef IPV6_ADDR_PREFERENCES
  constexpr int kPreferSourcePublic = 0x0002;  // IPV6_PREFER_SRC_PUBLIC, linux/in6.h
  int preferences = kPreferSourcePublic;
  setsockopt(fd, IPPROTO_IPV6, IPV6_ADDR_PREFERENCES, &preferences, sizeof(preferences));
#else
  (void)fd;
#endif
}

}  // namespace

std::unique_ptr<TcpStream> TcpStream::Connect(const IpAddress& address, uint16_t port,
                                              Clock::time_point deadline,
                                              std::chrono::milliseconds io_timeout,
                                              SourceAddress source) {
  RaiseIfRunEnded();  // no new connection once the run has ended
  SocketGuard fd(socket(address.is_v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) RaiseSocketError(errno);
  int flags = fcntl(fd.get(), F_GETFL, 0);
  if (flags < 0 || fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) < 0) RaiseSocketError(errno);
  int one = 1;
  // Every request goes out in one write, so there is nothing to coalesce.
  setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  if (address.is_v6 && source == SourceAddress::kStable) PreferPublicSource(fd.get());

  sockaddr_storage target;
  socklen_t target_size = FillSocketAddress(address, port, &target);
  if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&target), target_size) != 0) {
    if (errno != EINPROGRESS && errno != EINTR) RaiseSocketError(errno);
    if (!PollUntil(fd.get(), POLLOUT, deadline)) throw ConnectTimeoutError();
    int failure = 0;
    socklen_t failure_size = sizeof(failure);
    if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &failure, &failure_size) != 0) {
      RaiseSocketError(errno);
    }
    if (failure != 0) RaiseSocketError(failure);
  }
  return std::unique_ptr<TcpStream>(new TcpStream(fd.release(), io_timeout));
}

TcpStream::~TcpStream() { close(static_cast<int>(socket_)); }

void TcpStream::WaitFor(bool readable) {
  const Clock::time_point deadline = NextWaitDeadline();
  short events = readable ? POLLIN : POLLOUT;
  if (!PollUntil(static_cast<int>(socket_), events, deadline)) {
    throw handshake_deadline_ ? ConnectTimeoutError() : ReadTimeoutError();
  }
}

size_t TcpStream::Read(uint8_t* data, size_t size) {
  if (size == 0) return 0;
  while (true) {
    ssize_t got = recv(static_cast<int>(socket_), data, size, 0);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) RaiseSocketError(errno);
    WaitFor(true);
  }
}

void TcpStream::Write(const uint8_t* data, size_t size) {
  size_t sent = 0;
  while (sent < size) {
    ssize_t put = send(static_cast<int>(socket_), data + sent, size - sent, MSG_NOSIGNAL);
    if (put >= 0) {
      sent += static_cast<size_t>(put);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) RaiseSocketError(errno);
    WaitFor(false);
  }
}

}  // namespace platform
