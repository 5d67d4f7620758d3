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

/// The digest's 32 octets as a view (valid while `digest` lives), to be
/// hashed again or used as a key.
inline std::string_view AsOctets(const Sha256Digest& digest) {
  return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

/// The digest as 64 lower-case hexadecimal digits.
std::string HexOf(const Sha256Digest& digest);

}  // namespace platform
