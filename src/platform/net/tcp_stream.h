/// A TCP connection as a ByteStream. Connecting is bounded by a deadline and
/// raises EIdConnectTimeout "Connect timed out." when it passes; every later
/// wait for the peer (sending or reading) is bounded by the I/O time-out and
/// raises EIdReadTimeout "Read timed out." when no progress is made in it.
/// Socket failures raise EIdSocketError with the system's number and text.
/// The connection is closed by the destructor.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/byte_stream.h"
#include "platform/error.h"
#include "platform/net/net_address.h"

namespace platform {

/// EIdConnectTimeout "Connect timed out.".
Error ConnectTimeoutError();

/// EIdReadTimeout "Read timed out.", for reads and sends alike.
Error ReadTimeoutError();

/// The local address a connection comes from.
enum class SourceAddress {
  kSystemChoice,
  // Over IPv6, a stable (public, not temporary) address where the system has
  // one: Linux is asked for it (IPV6_PREFER_SRC_PUBLIC); on Windows the socket
  // is bound to the stable global address of the interface towards the peer.
  // Without one, the system's choice.
  kStable,
};

class TcpStream : public ByteStream {
 public:
  using Clock = std::chrono::steady_clock;

  /// Connects to `address`:`port` (IPv4 or IPv6) before `deadline`, with
  /// TCP_NODELAY set. Raises on refusal, unreachability or the deadline.
  static std::unique_ptr<TcpStream> Connect(const IpAddress& address, uint16_t port,
                                            Clock::time_point deadline,
                                            std::chrono::milliseconds io_timeout,
                                            SourceAddress source = SourceAddress::kSystemChoice);

  ~TcpStream() override;
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;

  size_t Read(uint8_t* data, size_t size) override;
  void Write(const uint8_t* data, size_t size) override;

  /// While set, every wait ends at `deadline` at the latest and raises
  /// ConnectTimeoutError() instead of ReadTimeoutError(): a handshake on top of
  /// the connection counts as part of connecting.
  void SetHandshakeDeadline(std::optional<Clock::time_point> deadline) {
    handshake_deadline_ = deadline;
  }

  /// While set, no wait lasts past `deadline`: one exchange (a request and its
  /// answer) ends there at the latest with ReadTimeoutError(), however slowly
  /// the peer keeps sending.
  void SetExchangeDeadline(std::optional<Clock::time_point> deadline) {
    exchange_deadline_ = deadline;
  }

 private:
  TcpStream(intptr_t socket, std::chrono::milliseconds io_timeout)
      : socket_(socket), io_timeout_(io_timeout) {}

  /// Waits until the socket is readable (or writable); raises on time-out.
  void WaitFor(bool readable);

  /// The end of the next wait: the handshake deadline while one is set, else
  /// the I/O time-out from now, and never later than the exchange deadline.
  Clock::time_point NextWaitDeadline() const {
    Clock::time_point deadline = handshake_deadline_.value_or(Clock::now() + io_timeout_);
    if (exchange_deadline_ && *exchange_deadline_ < deadline) deadline = *exchange_deadline_;
    return deadline;
  }

  intptr_t socket_;  // the system's socket handle
  std::chrono::milliseconds io_timeout_;
  std::optional<Clock::time_point> handshake_deadline_;
  std::optional<Clock::time_point> exchange_deadline_;
};

}  // namespace platform
