// A Winsock socket of a test's own on 127.0.0.1, for the Windows network
// layer's tests: a peer that listens (the connection then waits in its queue),
// or a datagram socket that never answers.
#pragma once

#include <winsock2.h>

#include <cstdint>

namespace test_support {

/// A socket bound to 127.0.0.1 and an ephemeral port, listening when it is a
/// stream socket. Closing it early frees the port again.
class LoopbackSocket {
 public:
  explicit LoopbackSocket(int type);
  ~LoopbackSocket();
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  void Close();
  SOCKET get() const { return socket_; }
  uint16_t port() const { return port_; }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  uint16_t port_ = 0;
};

}  // namespace test_support
