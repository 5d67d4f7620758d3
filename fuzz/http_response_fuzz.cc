// Fuzz target: the HTTP answer reader over an in-memory stream.
//
// The first input octet is the most the stream hands out per Read (0 stands
// for 4096, the reader's own buffer), so lines, chunk sizes and bodies arrive
// split at every place; the rest is what the server sent, followed by its
// close. The body bound is the smaller one the program uses, so that it is
// reached often. Each input is read twice, once with the body needed
// complete and once as far as it arrives (a dropped or shown body).
// Properties: the reader never takes more than was sent, an answer it accepts
// keeps every bound (line, header section, body) and ended as its framing
// says, a body taken as far as it arrives never passes the bound, also when
// reading stopped early, and no line end survives inside the status line or a
// header.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "fuzz_check.h"
#include "platform/http/http_response.h"
#include "platform/limits.h"
#include "script_stream.h"

namespace {

namespace limits = platform::limits;

constexpr size_t kBodyBound = limits::kPublicAddressMaxBodyBytes;

bool HasLineEnd(std::string_view text) { return text.find('\n') != std::string_view::npos; }

void CheckAnswer(const platform::HttpAnswer& answer) {
  FUZZ_CHECK(answer.status_line.size() <= limits::kHttpMaxLineLength);
  FUZZ_CHECK(!HasLineEnd(answer.status_line));
  size_t header_octets = 0;
  for (const platform::HttpHeader& header : answer.headers) {
    FUZZ_CHECK(!HasLineEnd(header.name) && !HasLineEnd(header.value));
    header_octets += header.name.size() + header.value.size();
  }
  FUZZ_CHECK(header_octets <= limits::kHttpMaxHeaderBytes);
  FUZZ_CHECK(answer.body.size() <= kBodyBound);
  if (answer.body_until_close) FUZZ_CHECK(answer.peer_closed);
  if (!answer.Headers("Content-Length").empty() && answer.Headers("Transfer-Encoding").empty() &&
      !answer.body_until_close) {
    FUZZ_CHECK(answer.body.size() == answer.announced_length);
  }
  // The lookups the client makes on every answer.
  answer.Headers("Set-Cookie");
  answer.KeepsConnection();
}

void ReadOnce(const uint8_t* data, size_t size, platform::BodyNeed need) {
  size_t chunk = data[0] == 0 ? 4096 : data[0];
  ScriptStream stream(data + 1, size - 1, chunk);
  platform::HttpResponseReader reader(stream, kBodyBound);
  platform::HttpAnswer answer;
  std::optional<platform::HttpReadError> error = reader.ReadHead(&answer);
  if (!error) error = reader.ReadBody(&answer, need);

  FUZZ_CHECK(reader.octets_received() == stream.position());
  FUZZ_CHECK(reader.octets_received() <= size - 1);
  if (!error) {
    CheckAnswer(answer);
    FUZZ_CHECK(answer.body.size() <= size - 1);
  }
  if (need == platform::BodyNeed::kAsFarAsItArrives) {
    FUZZ_CHECK(answer.body.size() <= kBodyBound);
  }
  if (reader.octets_received() == 0) {
    FUZZ_CHECK(error == platform::HttpReadError::kConnectionClosed);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  ReadOnce(data, size, platform::BodyNeed::kComplete);
  ReadOnce(data, size, platform::BodyNeed::kAsFarAsItArrives);
  return 0;
}
