#include "platform/dns/dns_stream.h"

#include "platform/dns/dns_message.h"
#include "platform/error.h"
#include "platform/limits.h"

namespace platform {

namespace {

// Fills `data` whole; false when the stream ends first, with `*got` octets
// read.
bool ReadWhole(ByteStream& stream, uint8_t* data, size_t size, size_t* got) {
  *got = 0;
  while (*got < size) {
    size_t read = stream.Read(data + *got, size - *got);
    if (read == 0) return false;
    *got += read;
  }
  return true;
}

Error Cut() { return Error(kind::kDnsResolver, dns::kBadPacketSizeMessage); }

}  // namespace

void WriteDnsFrame(ByteStream& stream, std::span<const uint8_t> message) {
  std::vector<uint8_t> frame;
  frame.reserve(message.size() + 2);
  frame.push_back(static_cast<uint8_t>(message.size() >> 8));
  frame.push_back(static_cast<uint8_t>(message.size() & 0xFF));
  frame.insert(frame.end(), message.begin(), message.end());
  stream.Write(frame.data(), frame.size());
}

std::optional<std::vector<uint8_t>> ReadDnsFrame(ByteStream& stream) {
  try {
    uint8_t prefix[2];
    size_t got = 0;
    if (!ReadWhole(stream, prefix, 2, &got)) {
      if (got == 0) return std::nullopt;
      throw Cut();
    }
    const size_t length = (size_t{prefix[0]} << 8) | prefix[1];
    if (length > limits::kDnsMaxReplyBytes) throw Cut();
    std::vector<uint8_t> message(length);
    if (!ReadWhole(stream, message.data(), length, &got)) throw Cut();
    return message;
  } catch (const Error& error) {
    if (error.kind() != kind::kReadTimeout) throw;
    throw Error(kind::kDnsResolver, dns::kTimedOutMessage);
  }
}

}  // namespace platform
