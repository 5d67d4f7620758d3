// HMAC as RFC 2104 section 2 gives it: the key padded to one block, XORed
// with 0x36 for the inner and 0x5c for the outer hash.
#include "platform/crypto/hmac_sha256.h"

#include <string>

namespace platform {

HmacSha256Key::HmacSha256Key(std::string_view key) {
  std::string block_key(kSha256BlockOctets, '\0');
  if (key.size() > kSha256BlockOctets) {
    const Sha256Digest hashed = Sha256(key);
    for (size_t i = 0; i < hashed.size(); ++i) block_key[i] = static_cast<char>(hashed[i]);
  } else {
    for (size_t i = 0; i < key.size(); ++i) block_key[i] = key[i];
  }
  std::string inner(kSha256BlockOctets, '\0');
  std::string outer(kSha256BlockOctets, '\0');
  for (size_t i = 0; i < kSha256BlockOctets; ++i) {
    inner[i] = static_cast<char>(block_key[i] ^ 0x36);
    outer[i] = static_cast<char>(block_key[i] ^ 0x5c);
  }
  inner_.Update(inner);
  outer_.Update(outer);
}

Sha256Digest HmacSha256Key::Sign(std::initializer_list<std::string_view> pieces) const {
  Sha256Context inner = inner_;
  for (std::string_view piece : pieces) inner.Update(piece);
  const Sha256Digest inner_digest = inner.Final();
  Sha256Context outer = outer_;
  outer.Update(AsOctets(inner_digest));
  return outer.Final();
}

Sha256Digest HmacSha256Key::Sign(std::string_view message) const { return Sign({message}); }

Sha256Digest HmacSha256(std::string_view key, std::string_view message) {
  return HmacSha256Key(key).Sign(message);
}

}  // namespace platform
