/// HMAC-SHA-256 (RFC 2104, with SHA-256 as its hash). Pure; never fails.
#pragma once

#include <initializer_list>
#include <string_view>

#include "platform/crypto/sha256.h"

namespace platform {

/// HMAC-SHA-256 of `message` under `key` (a key of any length; one longer
/// than a block is hashed first). Chains such as a derived signing key take
/// the previous result through AsOctets().
Sha256Digest HmacSha256(std::string_view key, std::string_view message);

/// One key for many messages: the padded key's two blocks are hashed once,
/// and each Sign costs only the message and the outer hash.
class HmacSha256Key {
 public:
  explicit HmacSha256Key(std::string_view key);
  /// HMAC-SHA-256 of `message` under the key; the message may come in pieces.
  Sha256Digest Sign(std::string_view message) const;
  Sha256Digest Sign(std::initializer_list<std::string_view> pieces) const;

 private:
  Sha256Context inner_;
  Sha256Context outer_;
};

}  // namespace platform
