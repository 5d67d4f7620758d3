// UDP sockets on Winsock. Connected, so the system takes datagrams from the
// peer alone; an ICMP "port unreachable" for an earlier datagram shows as
// WSAECONNRESET on the next receive, and raises like any other error.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>

#include "platform/net/socket_address-win32.h"
#include "platform/net/udp_socket.h"
#include "platform/net/winsock-win32.h"
#include "platform/os/run_end.h"

namespace platform {

namespace {

SOCKET Native(std::intptr_t handle) { return static_cast<SOCKET>(handle); }

}  // namespace

UdpSocket::UdpSocket(const IpAddress& peer, uint16_t port) {
  win32::RequireWinsock();
  SOCKET socket = WSASocketW(peer.is_v6 ? AF_INET6 : AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr,
                             0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) RaiseSocketError(WSAGetLastError());
  handle_ = static_cast<std::intptr_t>(socket);

  sockaddr_storage address;
  int address_size = FillSocketAddress(peer, port, &address);
  u_long non_blocking = 1;
  if (ioctlsocket(socket, FIONBIO, &non_blocking) != 0 ||
      connect(socket, reinterpret_cast<const sockaddr*>(&address), address_size) != 0) {
    int error = WSAGetLastError();
    closesocket(socket);
    RaiseSocketError(error);
  }
}

UdpSocket::~UdpSocket() { closesocket(Native(handle_)); }

void UdpSocket::Send(std::span<const uint8_t> datagram) {
  RaiseIfRunEnded();  // no new query once the run has ended
  int size = static_cast<int>(std::min<size_t>(datagram.size(), 65535));
  if (send(Native(handle_), reinterpret_cast<const char*>(datagram.data()), size, 0) ==
      SOCKET_ERROR) {
    RaiseSocketError(WSAGetLastError());
  }
}

std::optional<std::vector<uint8_t>> UdpSocket::Receive(
    size_t max_bytes, std::chrono::steady_clock::time_point deadline) {
  std::vector<uint8_t> buffer(std::max<size_t>(max_bytes, 1));
  int capacity = static_cast<int>(std::min<size_t>(buffer.size(), 65535));
  const std::chrono::steady_clock::time_point end = WaitEnd(deadline);
  for (;;) {
    RaiseIfRunEnded();
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(Native(handle_), &readable);
    timeval wait = win32::SelectTimeout(end);
    int ready = select(0, &readable, nullptr, nullptr, &wait);
    if (ready == SOCKET_ERROR) RaiseSocketError(WSAGetLastError());
    if (ready > 0) {
      int got = recv(Native(handle_), reinterpret_cast<char*>(buffer.data()), capacity, 0);
      if (got >= 0) {
        buffer.resize(std::min<size_t>(static_cast<size_t>(got), max_bytes));
        return buffer;
      }
      int error = WSAGetLastError();
      // A longer datagram fills the buffer and its rest is dropped.
      if (error == WSAEMSGSIZE) {
        buffer.resize(std::min<size_t>(static_cast<size_t>(capacity), max_bytes));
        return buffer;
      }
      if (error != WSAEWOULDBLOCK) RaiseSocketError(error);
    }
    if (std::chrono::steady_clock::now() >= end) {
      RaiseIfRunEnded();
      return std::nullopt;
    }
  }
}

}  // namespace platform
