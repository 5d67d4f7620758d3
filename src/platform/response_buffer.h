/// An in-memory octet buffer with a position, into which the HTTP client writes
/// the body of an answer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class ResponseBuffer {
 public:
  size_t position() const { return position_; }
  size_t size() const { return octets_.size(); }

  /// Moves the position; a position past the end is clamped to the end.
  void SetPosition(size_t position) { position_ = std::min(position, octets_.size()); }

  /// Cuts or extends (with zero octets) the buffer; the position stays inside it.
  void SetSize(size_t size) {
    octets_.resize(size);
    position_ = std::min(position_, size);
  }

  /// Writes octets from the position onwards, overwriting and then growing.
  void Write(const uint8_t* data, size_t count) {
    if (position_ + count > octets_.size()) octets_.resize(position_ + count);
    std::copy(data, data + count, octets_.begin() + static_cast<std::ptrdiff_t>(position_));
    position_ += count;
  }

  /// The next `count` octets from the position (fewer at the end); the
  /// position moves past them.
  std::string ReadOctets(size_t count) {
    count = std::min(count, octets_.size() - position_);
    std::string out(octets_.begin() + static_cast<std::ptrdiff_t>(position_),
                    octets_.begin() + static_cast<std::ptrdiff_t>(position_ + count));
    position_ += count;
    return out;
  }

 private:
  std::vector<uint8_t> octets_;
  size_t position_ = 0;
};

}  // namespace platform
