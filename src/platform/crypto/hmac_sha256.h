/// HMAC-SHA-256 (RFC 2104, with SHA-256 as its hash). Pure; never fails.
#pragma once

#include <string_view>

#include "platform/crypto/sha256.h"

namespace platform {

/// HMAC-SHA-256 of `message` under `key` (a key of any length; one longer
/// than a block is hashed first). Chains such as a derived signing key take
/// the previous result through AsOctets().
Sha256Digest HmacSha256(std::string_view key, std::string_view message);

}  // namespace platform
