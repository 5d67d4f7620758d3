/// The peer of a fuzz target's stream reader: the input's octets, handed out
/// at most `chunk` per Read, then the peer's close.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/byte_stream.h"

class ScriptStream : public platform::ByteStream {
 public:
  ScriptStream(const uint8_t* data, size_t size, size_t chunk)
      : data_(data), size_(size), chunk_(chunk) {}

  size_t Read(uint8_t* out, size_t size) override {
    size_t take = std::min({size, chunk_, size_ - position_});
    std::copy(data_ + position_, data_ + position_ + take, out);
    position_ += take;
    return take;
  }

  void Write(const uint8_t*, size_t) override {}

  /// How many octets the reader has taken.
  size_t position() const { return position_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t chunk_;
  size_t position_ = 0;
};
