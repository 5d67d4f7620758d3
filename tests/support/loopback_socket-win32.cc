#include "support/loopback_socket-win32.h"

#include <ws2tcpip.h>

#include <gtest/gtest.h>

namespace test_support {

LoopbackSocket::LoopbackSocket(int type) {
  WSADATA data{};
  WSAStartup(MAKEWORD(2, 2), &data);
  socket_ = socket(AF_INET, type, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  int length = sizeof address;
  getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  if (type == SOCK_STREAM) {
    EXPECT_EQ(listen(socket_, 4), 0);
  }
}

LoopbackSocket::~LoopbackSocket() {
  Close();
  WSACleanup();
}

void LoopbackSocket::Close() {
  if (socket_ != INVALID_SOCKET) closesocket(socket_);
  socket_ = INVALID_SOCKET;
}

}  // namespace test_support
