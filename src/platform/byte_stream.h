/// A connected, ordered stream of octets: a TCP connection, a TLS session over
/// one, or an in-memory script in tests and fuzzers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class ByteStream {
 public:
  virtual ~ByteStream() = default;

  /// Reads between 1 and `size` octets into `data`, or returns 0 when the peer
  /// has closed its side in order. Raises an Error on a failure or time-out.
  virtual size_t Read(uint8_t* data, size_t size) = 0;

  /// Writes all `size` octets of `data`, or raises an Error.
  virtual void Write(const uint8_t* data, size_t size) = 0;
};

}  // namespace platform
