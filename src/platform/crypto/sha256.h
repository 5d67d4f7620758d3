/// SHA-256 (FIPS 180-4) over octets in memory. Kept here rather than taken
/// from OpenSSL, which the program loads only for https URLs. Pure; never
/// fails.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

/// The block size of SHA-256 in octets (what HMAC pads its key to).
inline constexpr size_t kSha256BlockOctets = 64;

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest Sha256(std::string_view octets);

/// SHA-256 of octets given in pieces: Update as often as needed, then Final
/// (which leaves the context as it was, so a copy of a context that has taken
/// a common beginning serves several messages).
class Sha256Context {
 public:
  Sha256Context();
  void Update(std::string_view octets);
  Sha256Digest Final() const;

 private:
  uint32_t state_[8];
  uint8_t buffer_[kSha256BlockOctets] = {};
  size_t buffered_ = 0;
  uint64_t length_ = 0;
};

/// The digest's 32 octets as a view (valid while `digest` lives), to be
/// hashed again or used as a key.
inline std::string_view AsOctets(const Sha256Digest& digest) {
  return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

/// The digest as 64 lower-case hexadecimal digits.
std::string HexOf(const Sha256Digest& digest);

}  // namespace platform
