/// DNS messages on a stream (TCP, and DNS over TLS): each message preceded by
/// its length in two octets, most significant first.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/byte_stream.h"

namespace platform {

/// Writes `message` with its length in front, in one write.
void WriteDnsFrame(ByteStream& stream, std::span<const uint8_t> message);

/// Reads one message. Returns nothing when the stream ends before the first
/// octet of its length (the peer closed between messages). Raises
/// EIdDnsResolverError "Ungültige Paketgröße 3" for a message cut short by the
/// end of the stream and for a length over limits::kDnsMaxReplyBytes (nothing
/// more is read then), "TimedOut" when the stream's wait runs out; other
/// failures of the stream pass through.
std::optional<std::vector<uint8_t>> ReadDnsFrame(ByteStream& stream);

}  // namespace platform
