// TCP connections on Winsock. The socket stays non-blocking for its whole
// life; every wait goes through select() with the remaining time. A failed
// connect shows in select()'s exception set, its reason in SO_ERROR.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

#include "platform/net/interface_address-win32.h"
#include "platform/net/socket_address-win32.h"
#include "platform/net/tcp_stream.h"
#include "platform/net/winsock-win32.h"
#include "platform/os/run_end.h"

namespace platform {

Error ConnectTimeoutError() { return Error(kind::kConnectTimeout, "Connect timed out."); }

Error ReadTimeoutError() { return Error(kind::kReadTimeout, "Read timed out."); }

namespace {

using Clock = TcpStream::Clock;

SOCKET Native(intptr_t handle) { return static_cast<SOCKET>(handle); }

// Closes the socket unless released; keeps Connect free of leaks on every
// raising path.
class SocketGuard {
 public:
  explicit SocketGuard(SOCKET socket) : socket_(socket) {}
  ~SocketGuard() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
  }
  SocketGuard(const SocketGuard&) = delete;
  SocketGuard& operator=(const SocketGuard&) = delete;
  SOCKET get() const { return socket_; }
  SOCKET release() {
    SOCKET socket = socket_;
    socket_ = INVALID_SOCKET;
    return socket;
  }

 private:
  SOCKET socket_;
};

enum class Ready { kYes, kFailed, kTimedOut };

// Waits until `socket` is readable (or writable) or `deadline` passes. While
// `connecting`, kFailed tells that the connect failed (the exception set,
// which otherwise means urgent data, of no interest here). Raises when
// select() itself fails.
Ready WaitUntil(SOCKET socket, bool readable, Clock::time_point own_deadline, bool connecting) {
  const Clock::time_point deadline = WaitEnd(own_deadline);
  while (true) {
    RaiseIfRunEnded();
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(socket, &ready);
    FD_SET(socket, &failed);
    timeval wait = win32::SelectTimeout(deadline);
    int count = select(0, readable ? &ready : nullptr, readable ? nullptr : &ready,
                       connecting ? &failed : nullptr, &wait);
    if (count == SOCKET_ERROR) RaiseSocketError(WSAGetLastError());
    if (connecting && FD_ISSET(socket, &failed)) return Ready::kFailed;
    if (count > 0) return Ready::kYes;
    if (Clock::now() >= deadline) {
      RaiseIfRunEnded();
      return Ready::kTimedOut;
    }
  }
}

[[noreturn]] void RaiseConnectFailure(SOCKET socket) {
  int failure = 0;
  int failure_size = sizeof(failure);
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&failure),
                 &failure_size) != 0) {
    RaiseSocketError(WSAGetLastError());
  }
  RaiseSocketError(failure != 0 ? failure : WSAECONNREFUSED);
}

// Windows has no per-socket preference for a public source address, so the
// socket is bound to the stable address of the interface towards the peer.
// Without one (only temporary addresses), or when the bind fails, the system
// chooses as before.
void BindStableSource(SOCKET socket, const IpAddress& destination) {
  std::optional<IpAddress> stable = win32::StableSourceAddressFor(destination);
  if (!stable) return;
  sockaddr_storage local;
  int local_size = FillSocketAddress(*stable, 0, &local);
  bind(socket, reinterpret_cast<const sockaddr*>(&local), local_size);
}

}  // namespace

std::unique_ptr<TcpStream> TcpStream::Connect(const IpAddress& address, uint16_t port,
                                              Clock::time_point deadline,
                                              std::chrono::milliseconds io_timeout,
                                              SourceAddress source) {
  RaiseIfRunEnded();  // no new connection once the run has ended
  win32::RequireWinsock();
  // Not inherited: a program this one starts must not hold the connection.
  SocketGuard socket(WSASocketW(address.is_v6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP,
                                nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
  if (socket.get() == INVALID_SOCKET) RaiseSocketError(WSAGetLastError());
  u_long non_blocking = 1;
  if (ioctlsocket(socket.get(), FIONBIO, &non_blocking) != 0) {
    RaiseSocketError(WSAGetLastError());
  }
  BOOL one = TRUE;
  // Every request goes out in one write, so there is nothing to coalesce.
  setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one),
             sizeof(one));
  if (address.is_v6 && source == SourceAddress::kStable) BindStableSource(socket.get(), address);

  sockaddr_storage target;
  int target_size = FillSocketAddress(address, port, &target);
  if (connect(socket.get(), reinterpret_cast<const sockaddr*>(&target), target_size) != 0) {
    int error = WSAGetLastError();
    if (error != WSAEWOULDBLOCK) RaiseSocketError(error);
    Ready ready = WaitUntil(socket.get(), false, deadline, true);
    if (ready == Ready::kTimedOut) throw ConnectTimeoutError();
    if (ready == Ready::kFailed) RaiseConnectFailure(socket.get());
  }
  return std::unique_ptr<TcpStream>(
      new TcpStream(static_cast<intptr_t>(socket.release()), io_timeout));
}

TcpStream::~TcpStream() { closesocket(Native(socket_)); }

void TcpStream::WaitFor(bool readable) {
  const Clock::time_point deadline = NextWaitDeadline();
  if (WaitUntil(Native(socket_), readable, deadline, false) == Ready::kTimedOut) {
    throw handshake_deadline_ ? ConnectTimeoutError() : ReadTimeoutError();
  }
}

size_t TcpStream::Read(uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int wanted = size > 1 << 30 ? 1 << 30 : static_cast<int>(size);
  while (true) {
    int got = recv(Native(socket_), reinterpret_cast<char*>(data), wanted, 0);
    if (got >= 0) return static_cast<size_t>(got);
    int error = WSAGetLastError();
    if (error != WSAEWOULDBLOCK) RaiseSocketError(error);
    WaitFor(true);
  }
}

void TcpStream::Write(const uint8_t* data, size_t size) {
  size_t sent = 0;
  while (sent < size) {
    size_t left = size - sent;
    int chunk = left > 1 << 30 ? 1 << 30 : static_cast<int>(left);
    int put = send(Native(socket_), reinterpret_cast<const char*>(data + sent), chunk, 0);
    if (put >= 0) {
      sent += static_cast<size_t>(put);
      continue;
    }
    int error = WSAGetLastError();
    if (error != WSAEWOULDBLOCK) RaiseSocketError(error);
    WaitFor(false);
  }
}

}  // namespace platform
