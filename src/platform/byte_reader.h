/// A bounded cursor over untrusted octets. Every read checks the remaining
/// length first; a short read returns false and leaves the cursor unchanged, so
/// a parser built on it can never read outside its input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> data) : data_(data) {}

  size_t position() const { return position_; }
  size_t remaining() const { return data_.size() - position_; }
  std::span<const uint8_t> data() const { return data_; }

  bool Seek(size_t position) {
    if (position > data_.size()) return false;
    position_ = position;
    return true;
  }

  bool Skip(size_t count) {
    if (count > remaining()) return false;
    position_ += count;
    return true;
  }

  bool ReadU8(uint8_t* value) {
    if (remaining() < 1) return false;
    *value = data_[position_++];
    return true;
  }

  /// Network byte order (big-endian).
  bool ReadU16(uint16_t* value) {
    if (remaining() < 2) return false;
    *value = static_cast<uint16_t>((data_[position_] << 8) | data_[position_ + 1]);
    position_ += 2;
    return true;
  }

  bool ReadU32(uint32_t* value) {
    if (remaining() < 4) return false;
    *value = (uint32_t{data_[position_]} << 24) | (uint32_t{data_[position_ + 1]} << 16) |
             (uint32_t{data_[position_ + 2]} << 8) | uint32_t{data_[position_ + 3]};
    position_ += 4;
    return true;
  }

  bool ReadSpan(size_t count, std::span<const uint8_t>* out) {
    if (count > remaining()) return false;
    *out = data_.subspan(position_, count);
    position_ += count;
    return true;
  }

 private:
  std::span<const uint8_t> data_;
  size_t position_ = 0;
};

}  // namespace platform
