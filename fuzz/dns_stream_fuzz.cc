// Fuzz target: DNS messages as a TCP or TLS connection brings them, each
// behind its two-octet length.
//
// The first input octet is the most the stream hands out per Read (0 stands
// for 4096), so lengths and messages arrive split at every place; the rest is
// what the server sent, followed by its close. Messages are read until the
// stream ends between two of them or a read fails, and each one is decoded
// as a reply to the ID it carries. Properties: the reader never takes more
// than was sent, nor more than the lengths it has read announce; no message
// is longer than the reply bound; and the only failure is the DNS error of a
// message cut short or too long.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/dns/dns_message.h"
#include "platform/dns/dns_stream.h"
#include "platform/error.h"
#include "platform/limits.h"
#include "script_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t chunk = data[0] == 0 ? 4096 : data[0];
  ScriptStream stream(data + 1, size - 1, chunk);
  size_t framed = 0;  // the octets of the messages read, with their lengths
  for (;;) {
    std::optional<std::vector<uint8_t>> message;
    try {
      message = platform::ReadDnsFrame(stream);
    } catch (const platform::Error& error) {
      FUZZ_CHECK(error.kind() == platform::kind::kDnsResolver);
      FUZZ_CHECK(error.message() == platform::dns::kBadPacketSizeMessage);
      // At most the length and what it announced were taken.
      FUZZ_CHECK(stream.position() <= framed + 2 + platform::limits::kDnsMaxReplyBytes);
      break;
    }
    if (!message) {
      FUZZ_CHECK(stream.position() == size - 1);
      break;
    }
    FUZZ_CHECK(message->size() <= platform::limits::kDnsMaxReplyBytes);
    framed += 2 + message->size();
    FUZZ_CHECK(stream.position() == framed);
    const uint16_t id =
        message->size() >= 2 ? static_cast<uint16_t>(((*message)[0] << 8) | (*message)[1]) : 0;
    const platform::dns::ReplyResult reply = platform::dns::DecodeReply(*message, id);
    if (!reply.error) FUZZ_CHECK(!reply.records.empty());
  }
  FUZZ_CHECK(stream.position() <= size - 1);
  return 0;
}
