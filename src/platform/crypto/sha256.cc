// SHA-256 as FIPS 180-4 section 6.2 gives it: 64-octet blocks, big-endian
// words, the message padded with 0x80, zeros and its length in bits.
#include "platform/crypto/sha256.h"

#include "platform/text_encoding.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// Hashes octets held whole in memory or fed in pieces. Update compresses full 64-octet blocks into
// the eight-word state and keeps what is left over, at most 63 octets, in the buffer for the next
// call. Final pads a copy of that remainder and compresses it into a copy of the state, so more
// octets may still be added afterwards. Additions on the 32-bit words wrap modulo 2^32, and the
// algorithm depends on that.
constexpr uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
    0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
    0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
    0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
    0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
    0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
    0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
    0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
    0xc67178f2};

constexpr size_t kBlockSize = kSha256BlockOctets;

// The count must lie between 1 and 31, because 0 would make the left shift 32 wide, which is
// undefined. The callers here pass 2 to 25.
uint32_t RotateRight(uint32_t value, int count) {
  return (value >> count) | (value << (32 - count));
}

// One round on the working variables as they stand after t rounds: rather
// than moving all eight down by one, the caller names them rotated, so that
// only d and h change. Inlined into eight calls per loop turn.
[[gnu::always_inline]] inline void Round(uint32_t a, uint32_t b, uint32_t c, uint32_t& d,
                                         uint32_t e, uint32_t f, uint32_t g, uint32_t& h,
                                         uint32_t constant_and_word) {
  const uint32_t sum1 = RotateRight(e, 6) ^ RotateRight(e, 11) ^ RotateRight(e, 25);
  const uint32_t choose = (e & f) ^ (~e & g);
  const uint32_t t1 = h + sum1 + choose + constant_and_word;
  const uint32_t sum0 = RotateRight(a, 2) ^ RotateRight(a, 13) ^ RotateRight(a, 22);
  const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
  d += t1;
  h = t1 + sum0 + majority;
}

void CompressBlock(const uint8_t* block, uint32_t state[8]) {
  uint32_t w[64];
  for (int t = 0; t < 16; ++t) {
    // Each octet is widened before it is shifted: 0x80 or more moved up by 24 bits would not fit
    // in an int.
    w[t] = (uint32_t{block[4 * t]} << 24) | (uint32_t{block[4 * t + 1]} << 16) |
           (uint32_t{block[4 * t + 2]} << 8) | uint32_t{block[4 * t + 3]};
  }
  // Each further word needs only earlier ones, so the schedule fills upwards: w[16] comes from
  // w[0], w[1], w[9] and w[14].
  for (int t = 16; t < 64; ++t) {
    uint32_t s0 = RotateRight(w[t - 15], 7) ^ RotateRight(w[t - 15], 18) ^ (w[t - 15] >> 3);
    uint32_t s1 = RotateRight(w[t - 2], 17) ^ RotateRight(w[t - 2], 19) ^ (w[t - 2] >> 10);
    w[t] = w[t - 16] + s0 + w[t - 7] + s1;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  // Eight rotations of the names bring every variable back to its own place, so the next turn and
  // the sums below find a to h in order.
  for (int t = 0; t < 64; t += 8) {
    Round(a, b, c, d, e, f, g, h, kRoundConstants[t] + w[t]);
    Round(h, a, b, c, d, e, f, g, kRoundConstants[t + 1] + w[t + 1]);
    Round(g, h, a, b, c, d, e, f, kRoundConstants[t + 2] + w[t + 2]);
    Round(f, g, h, a, b, c, d, e, kRoundConstants[t + 3] + w[t + 3]);
    Round(e, f, g, h, a, b, c, d, kRoundConstants[t + 4] + w[t + 4]);
    Round(d, e, f, g, h, a, b, c, kRoundConstants[t + 5] + w[t + 5]);
    Round(c, d, e, f, g, h, a, b, kRoundConstants[t + 6] + w[t + 6]);
    Round(b, c, d, e, f, g, h, a, kRoundConstants[t + 7] + w[t + 7]);
  }
  // Adding to the incoming state chains this block to those before it, so blocks must be passed in
  // message order.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

}  // namespace

Sha256Context::Sha256Context()
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab,
             0x5be0cd19} {}

void Sha256Context::Update(std::string_view octets) {
  const auto* data = reinterpret_cast<const uint8_t*>(octets.data());
  size_t size = octets.size();
  length_ += size;
  if (buffered_ > 0) {
    // With 60 octets buffered and 10 arriving, 4 complete the block and the other 6 are buffered
    // anew below.
    const size_t taken = std::min(size, kBlockSize - buffered_);
    std::memcpy(buffer_ + buffered_, data, taken);
    buffered_ += taken;
    data += taken;
    size -= taken;
    // Leaving here keeps a still partial block: the end of the function would set buffered_ to the
    // remaining size, now 0, and lose it.
    if (buffered_ < kBlockSize) return;
    CompressBlock(buffer_, state_);
    buffered_ = 0;
  }
  for (; size >= kBlockSize; data += kBlockSize, size -= kBlockSize) CompressBlock(data, state_);
  std::memcpy(buffer_, data, size);
  buffered_ = size;
}

Sha256Digest Sha256Context::Final() const {
  uint32_t state[8];
  std::memcpy(state, state_, sizeof(state));
  // The tail, the 0x80 octet, zeros and the 64-bit length: one or two blocks.
  uint8_t tail[2 * kBlockSize] = {};
  std::memcpy(tail, buffer_, buffered_);
  tail[buffered_] = 0x80;
  // 55 buffered octets give 55 + 1 + 8 = 64 and fit one block; 56 give 65 and need two.
  const size_t tail_size = buffered_ + 1 + 8 <= kBlockSize ? kBlockSize : 2 * kBlockSize;
  const uint64_t bit_length = length_ * 8;
  for (int i = 0; i < 8; ++i) {
    // The lowest octet goes last: for "abc" the length is 24 bits, so tail[63] is 24 and the seven
    // octets before it are 0.
    tail[tail_size - 1 - i] = static_cast<uint8_t>(bit_length >> (8 * i));
  }
  for (size_t offset = 0; offset < tail_size; offset += kBlockSize) {
    CompressBlock(tail + offset, state);
  }
  Sha256Digest digest{};
  for (int i = 0; i < 8; ++i) {
    digest[4 * i] = static_cast<uint8_t>(state[i] >> 24);
    digest[4 * i + 1] = static_cast<uint8_t>(state[i] >> 16);
    digest[4 * i + 2] = static_cast<uint8_t>(state[i] >> 8);
    digest[4 * i + 3] = static_cast<uint8_t>(state[i]);
  }
  return digest;
}

Sha256Digest Sha256(std::string_view octets) {
  Sha256Context context;
  context.Update(octets);
  return context.Final();
}

// The argument is a string_view, which does not convert to a digest, so this calls another
// overload and does not recurse.
std::string HexOf(const Sha256Digest& digest) { return platform::HexOf(AsOctets(digest)); }

}  // namespace platform
