/// SHA-256 (FIPS 180-4) and HMAC-SHA-256 (RFC 2104) over octets in memory.
/// Kept here rather than taken from OpenSSL, which the program loads only for
/// https URLs. Pure; never fails.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest Sha256(std::string_view octets);

/// HMAC-SHA-256 of `message` under `key` (a key of any length).
Sha256Digest HmacSha256(std::string_view key, std::string_view message);

/// The digest as 64 lower-case hexadecimal digits.
std::string HexOf(const Sha256Digest& digest);

}  // namespace platform
