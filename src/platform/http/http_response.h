/// Reads one HTTP/1.1 answer (RFC 9112) from a ByteStream: the status line,
/// the header lines and the body, with interim 100 answers passed over. The
/// head comes first, so that the caller can decide from the status how much
/// of the body it needs before the body is read.
///
/// Malformed, oversized or incomplete input does not throw: it yields an
/// HttpReadError and the caller raises. Only the stream itself raises
/// (time-outs, socket errors). Every line, the header section and the chunk
/// framing are bounded by limits.h, the body by the bound the caller gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_stream.h"
#include "platform/limits.h"

namespace platform {

enum class HttpReadError {
  kConnectionClosed,      // the server closed before the status and header lines were complete
  kLineTooLong,           // a status, header, chunk-size or trailer line over the line limit
  kHeaderTooLarge,        // the status and header lines together over kHttpMaxHeaderBytes
  kChunkFramingTooLarge,  // chunk-size lines, chunk line ends and trailers over their bound
  kBodyTooLarge,          // a body (announced or received) over the body bound
  kBadContentLength,      // a Content-Length that is no number, or differing ones
  kBadChunkedEncoding,    // a chunk-size line without a hex size, or chunk data without line end
  kCountedBodyCutShort,   // the connection ended before the Content-Length octets had arrived
  kChunkedBodyCutShort,   // the connection ended before the last chunk
  kUnconfirmedEnd,        // a body that runs until the close ended in an unconfirmed close
};

/// How much of a body the caller needs.
enum class BodyNeed {
  /// A body that is delivered: it must end where its framing says and stay
  /// within the bound, or reading it fails.
  kComplete,
  /// A body that is only dropped or shown: it is taken as far as it arrives,
  /// up to the bound. An error then only says why reading stopped early (cut
  /// short, over the bound, a framing fault, an unconfirmed end), and so that
  /// the connection is out of step; the body holds what arrived, at most the
  /// bound.
  kAsFarAsItArrives,
};

struct HttpHeader {
  std::string name;   // as received
  std::string value;  // without the blanks around it
};

struct HttpAnswer {
  std::string status_line;          // as received, without its line end
  int status_code = -1;             // second blank-separated field; -1 when it is no number
  std::vector<HttpHeader> headers;  // of the final answer, in order (trailers are dropped)
  std::string body;                 // as far as it arrived, also when reading failed
  size_t announced_length = 0;      // the Content-Length of a counted body within the bound
  bool body_until_close = false;    // the body ran until the server closed the connection
  bool peer_closed = false;         // the server's close was seen while reading

  /// The values of every header named `name`, in order.
  std::vector<std::string_view> Headers(std::string_view name) const;

  /// True when the connection may carry another request after this answer:
  /// the server has not closed it, the body did not run until the close, no
  /// "Connection" or "Proxy-Connection" header holds "close" and the answer is
  /// not an interim (1xx) one.
  bool KeepsConnection() const;
};

class HttpResponseReader {
 public:
  /// A body over `max_body_bytes` octets is kBodyTooLarge, whatever it is needed for.
  HttpResponseReader(ByteStream& stream, size_t max_body_bytes)
      : stream_(stream), max_body_bytes_(max_body_bytes) {}

  /// Reads the status line and the header lines of the final answer into
  /// `answer` (which starts afresh); nothing when they are complete.
  std::optional<HttpReadError> ReadHead(HttpAnswer* answer);

  /// After ReadHead has succeeded: reads the body of `answer` as far as
  /// `need` asks; nothing when it ended where its framing says.
  std::optional<HttpReadError> ReadBody(HttpAnswer* answer, BodyNeed need);

  /// ReadHead, then ReadBody for a body that is needed complete.
  std::optional<HttpReadError> Read(HttpAnswer* answer);

  /// Octets taken from the stream so far; 0 means the server sent nothing.
  size_t octets_received() const { return octets_received_; }

  /// True when octets beyond the answer arrived (the connection is then out of
  /// step and must not be reused).
  bool has_unread_octets() const { return buffer_start_ < buffer_end_; }

 private:
  using Result = std::optional<HttpReadError>;
  enum class LineResult { kLine, kClosed, kTooLong };

  /// Octets of lines read so far against their bound.
  struct Budget {
    size_t used;
    size_t limit;
    HttpReadError exceeded;
  };

  Result ReadHeadLines(HttpAnswer* answer);
  // The body readers stop at the bound, taking what arrived up to it when
  // `need_` allows.
  Result ReadFramedBody(HttpAnswer* answer);
  Result ReadCountedBody(size_t length, HttpAnswer* answer);
  Result ReadChunkedBody(HttpAnswer* answer);
  Result ReadBodyUntilClose(HttpAnswer* answer);
  Result SkipTrailers();

  /// Appends `length` octets to the body; false when the server closes first.
  bool ReadBodyOctets(size_t length, HttpAnswer* answer);

  /// The body octets still allowed below the bound.
  size_t BodyRoom(const HttpAnswer& answer) const { return max_body_bytes_ - answer.body.size(); }

  /// Reads one line, counted against `budget`.
  Result ReadMetaLine(Budget& budget, std::string* line, bool* closed);
  LineResult ReadLine(Budget& budget, std::string* line);

  /// Makes octets available in the buffer; false when the server has closed.
  bool Fill();

  /// Appends up to `limit` octets to `out`; 0 when the server has closed.
  size_t ReadSome(std::string* out, size_t limit);

  ByteStream& stream_;
  uint8_t buffer_[4096];
  size_t buffer_start_ = 0;
  size_t buffer_end_ = 0;
  size_t octets_received_ = 0;
  size_t max_body_bytes_;
  Budget head_{0, limits::kHttpMaxHeaderBytes, HttpReadError::kHeaderTooLarge};
  Budget chunk_framing_{0, limits::kHttpMaxChunkFramingBytes, HttpReadError::kChunkFramingTooLarge};
  bool closed_ = false;
  BodyNeed need_ = BodyNeed::kComplete;  // of the body being read (ReadBody)
};

}  // namespace platform
