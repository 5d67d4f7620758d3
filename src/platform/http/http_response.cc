#include "platform/http/http_response.h"

#include <algorithm>
#include <cstring>

#include "platform/limits.h"
#include "platform/text_encoding.h"

namespace platform {

namespace {

// Calls `visit` with every comma-separated element of `list`, trimmed.
template <typename Visit>
void ForEachListElement(std::string_view list, Visit visit) {
  while (true) {
    size_t comma = list.find(',');
    visit(TrimBlanks(list.substr(0, comma)));
    if (comma == std::string_view::npos) return;
    list.remove_prefix(comma + 1);
  }
}

// The second blank-separated field of the status line as a number, or -1.
// Runs of blanks count as one separator (a leniency towards sloppy servers).
int ParseStatusCode(std::string_view line) {
  size_t pos = 0;
  while (pos < line.size() && line[pos] != ' ') ++pos;
  while (pos < line.size() && line[pos] == ' ') ++pos;
  size_t start = pos;
  while (pos < line.size() && line[pos] != ' ') ++pos;
  std::string_view field = line.substr(start, pos - start);
  // Nine digits keep the value inside an int; longer fields are no status.
  if (field.empty() || field.size() > 9) return -1;
  int code = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return -1;
    code = code * 10 + (c - '0');
  }
  return code;
}

// Adds one header line to `headers`. A line starting with a blank continues
// the previous header (obsolete line folding, RFC 9112 section 5.2: replaced
// by one blank). A line without a colon carries no field and is ignored.
void AddHeaderLine(std::string_view line, std::vector<HttpHeader>* headers) {
  if (IsBlank(line.front())) {
    if (headers->empty()) return;
    std::string& value = headers->back().value;
    std::string_view more = TrimBlanks(line);
    if (more.empty()) return;
    if (!value.empty()) value.push_back(' ');
    value.append(more);
    return;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  headers->push_back({std::string(TrimBlanks(line.substr(0, colon))),
                      std::string(TrimBlanks(line.substr(colon + 1)))});
}

bool HasNoBody(int status_code) {
  return (status_code >= 100 && status_code <= 199) || status_code == 204 ||
         status_code == 304;
}

// Content-Length (RFC 9112 section 6.3, rule 5): every value, also a
// comma-separated list, must be the same decimal number. A number over `max`
// yields max + 1.
std::optional<HttpReadError> ParseContentLength(const std::vector<std::string_view>& values,
                                                size_t max, size_t* length) {
  bool have = false;
  bool valid = true;
  size_t result = 0;
  for (std::string_view value : values) {
    ForEachListElement(value, [&](std::string_view element) {
      if (element.empty()) valid = false;
      size_t number = 0;
      for (char c : element) {
        if (c < '0' || c > '9') {
          valid = false;
          return;
        }
        number = number * 10 + static_cast<size_t>(c - '0');
        if (number > max) number = max + 1;  // stays far from overflow
      }
      if (have && number != result) valid = false;
      result = number;
      have = true;
    });
  }
  if (!valid) return HttpReadError::kBadContentLength;
  *length = result;
  return std::nullopt;
}

// True when the last transfer coding named is "chunked".
bool EndsChunked(const std::vector<std::string_view>& values) {
  std::string_view last;
  for (std::string_view value : values) {
    ForEachListElement(value, [&](std::string_view element) {
      if (!element.empty()) last = element;
    });
  }
  return EqualsIgnoringAsciiCase(last, "chunked");
}

// chunk-size [ BWS ";" chunk-ext ], RFC 9112 section 7.1. Extensions are
// ignored. A size above `max` yields max + 1 before it can overflow, and the
// rest of the line is not looked at.
std::optional<HttpReadError> ParseChunkSize(std::string_view line, size_t max, size_t* size) {
  size_t pos = 0;
  size_t value = 0;
  while (pos < line.size() && HexDigitValue(line[pos]) >= 0) {
    value = value * 16 + static_cast<size_t>(HexDigitValue(line[pos]));
    if (value > max) {
      *size = max + 1;
      return std::nullopt;
    }
    ++pos;
  }
  if (pos == 0) return HttpReadError::kBadChunkedEncoding;
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  if (pos < line.size() && line[pos] != ';') return HttpReadError::kBadChunkedEncoding;
  *size = value;
  return std::nullopt;
}

}  // namespace

std::vector<std::string_view> HttpAnswer::Headers(std::string_view name) const {
  std::vector<std::string_view> values;
  for (const HttpHeader& header : headers) {
    if (EqualsIgnoringAsciiCase(header.name, name)) values.push_back(header.value);
  }
  return values;
}

bool HttpAnswer::KeepsConnection() const {
  if (peer_closed || body_until_close) return false;
  if (status_code >= 100 && status_code <= 199) return false;
  bool close = false;
  for (const char* name : {"Connection", "Proxy-Connection"}) {
    for (std::string_view value : Headers(name)) {
      ForEachListElement(value, [&](std::string_view element) {
        if (EqualsIgnoringAsciiCase(element, "close")) close = true;
      });
    }
  }
  return !close;
}

std::optional<HttpReadError> HttpResponseReader::ReadHead(HttpAnswer* answer) {
  *answer = HttpAnswer();
  Result error = ReadHeadLines(answer);
  answer->peer_closed = closed_;
  return error;
}

std::optional<HttpReadError> HttpResponseReader::ReadBody(HttpAnswer* answer, BodyNeed need) {
  need_ = need;
  Result error = ReadFramedBody(answer);
  answer->peer_closed = closed_;
  return error;
}

std::optional<HttpReadError> HttpResponseReader::Read(HttpAnswer* answer) {
  if (Result error = ReadHead(answer)) return error;
  return ReadBody(answer, BodyNeed::kComplete);
}

HttpResponseReader::Result HttpResponseReader::ReadHeadLines(HttpAnswer* answer) {
  while (true) {
    bool closed = false;
    std::string line;
    // Empty lines before a status line are passed over (some servers send a
    // stray line end after a body); the header budget bounds them.
    do {
      if (Result error = ReadMetaLine(head_, &line, &closed)) return error;
      if (closed) return HttpReadError::kConnectionClosed;
    } while (line.empty());
    answer->status_line = line;
    answer->status_code = ParseStatusCode(line);
    answer->headers.clear();
    while (true) {
      if (Result error = ReadMetaLine(head_, &line, &closed)) return error;
      if (closed) return HttpReadError::kConnectionClosed;
      if (line.empty()) break;
      AddHeaderLine(line, &answer->headers);
    }
    // 100 Continue is interim: its header lines go, the next answer follows.
    if (answer->status_code != 100) return std::nullopt;
  }
}

// Message body length, RFC 9112 section 6.3. A body that ends before the end
// its framing announces is incomplete (section 8), however the connection ended.
HttpResponseReader::Result HttpResponseReader::ReadFramedBody(HttpAnswer* answer) {
  if (HasNoBody(answer->status_code)) return std::nullopt;
  std::vector<std::string_view> codings = answer->Headers("Transfer-Encoding");
  if (!codings.empty()) {
    if (EndsChunked(codings)) return ReadChunkedBody(answer);
    return ReadBodyUntilClose(answer);
  }
  std::vector<std::string_view> lengths = answer->Headers("Content-Length");
  if (lengths.empty()) return ReadBodyUntilClose(answer);
  size_t length = 0;
  if (Result error = ParseContentLength(lengths, max_body_bytes_, &length)) return error;
  return ReadCountedBody(length, answer);
}

// A length over the bound fails before any octet of the body is read when the
// body is needed complete; otherwise the body is read up to the bound.
HttpResponseReader::Result HttpResponseReader::ReadCountedBody(size_t length,
                                                               HttpAnswer* answer) {
  if (length > max_body_bytes_) {
    if (need_ == BodyNeed::kAsFarAsItArrives) ReadBodyOctets(max_body_bytes_, answer);
    return HttpReadError::kBodyTooLarge;
  }
  answer->announced_length = length;
  if (!ReadBodyOctets(length, answer)) return HttpReadError::kCountedBodyCutShort;
  return std::nullopt;
}

HttpResponseReader::Result HttpResponseReader::ReadChunkedBody(HttpAnswer* answer) {
  while (true) {
    std::string line;
    bool closed = false;
    if (Result error = ReadMetaLine(chunk_framing_, &line, &closed)) return error;
    if (closed) return HttpReadError::kChunkedBodyCutShort;
    size_t size = 0;
    if (Result error = ParseChunkSize(line, max_body_bytes_, &size)) return error;
    if (size == 0) return SkipTrailers();
    if (size > BodyRoom(*answer)) {
      if (need_ == BodyNeed::kAsFarAsItArrives) ReadBodyOctets(BodyRoom(*answer), answer);
      return HttpReadError::kBodyTooLarge;
    }
    if (!ReadBodyOctets(size, answer)) return HttpReadError::kChunkedBodyCutShort;
    // The data of each chunk is followed by a line end.
    if (Result error = ReadMetaLine(chunk_framing_, &line, &closed)) return error;
    if (closed) return HttpReadError::kChunkedBodyCutShort;
    if (!line.empty()) return HttpReadError::kBadChunkedEncoding;
  }
}

bool HttpResponseReader::ReadBodyOctets(size_t length, HttpAnswer* answer) {
  size_t target = answer->body.size() + length;
  while (answer->body.size() < target) {
    if (ReadSome(&answer->body, target - answer->body.size()) == 0) return false;
  }
  return true;
}

// Only the close ends such a body, so a close that may have been forged by
// someone on the path (a TLS session without close_notify) leaves the body
// unknown.
HttpResponseReader::Result HttpResponseReader::ReadBodyUntilClose(HttpAnswer* answer) {
  answer->body_until_close = true;
  while (true) {
    // One octet beyond the limit tells an oversized body from a full one.
    size_t room = max_body_bytes_ + 1 - answer->body.size();
    if (ReadSome(&answer->body, room) == 0) {
      if (!stream_.EndIsConfirmed()) return HttpReadError::kUnconfirmedEnd;
      return std::nullopt;
    }
    if (answer->body.size() > max_body_bytes_) {
      if (need_ == BodyNeed::kAsFarAsItArrives) answer->body.resize(max_body_bytes_);
      return HttpReadError::kBodyTooLarge;
    }
  }
}

// Trailer fields (RFC 9112 section 7.1.2) are read up to the empty line and
// dropped: nothing of them is used. The body is complete with the last chunk,
// so a close among them cuts nothing short.
HttpResponseReader::Result HttpResponseReader::SkipTrailers() {
  while (true) {
    std::string line;
    bool closed = false;
    if (Result error = ReadMetaLine(chunk_framing_, &line, &closed)) return error;
    if (closed || line.empty()) return std::nullopt;
  }
}

HttpResponseReader::Result HttpResponseReader::ReadMetaLine(Budget& budget, std::string* line,
                                                            bool* closed) {
  LineResult result = ReadLine(budget, line);
  if (result == LineResult::kTooLong) return HttpReadError::kLineTooLong;
  if (budget.used > budget.limit) return budget.exceeded;
  *closed = result == LineResult::kClosed;
  return std::nullopt;
}

// A line ends at LF; a CR just before it is dropped. A line cut off by the
// close is not a line. Octets are counted into the budget as they are taken,
// so one call reads at most one line limit plus one buffer.
HttpResponseReader::LineResult HttpResponseReader::ReadLine(Budget& budget, std::string* line) {
  line->clear();
  while (true) {
    if (buffer_start_ == buffer_end_ && !Fill()) return LineResult::kClosed;
    const uint8_t* begin = buffer_ + buffer_start_;
    size_t available = buffer_end_ - buffer_start_;
    const void* lf = std::memchr(begin, '\n', available);
    size_t take = lf ? static_cast<size_t>(static_cast<const uint8_t*>(lf) - begin) : available;
    line->append(reinterpret_cast<const char*>(begin), take);
    size_t consumed = take + (lf ? 1 : 0);
    buffer_start_ += consumed;
    budget.used += consumed;
    if (line->size() > limits::kHttpMaxLineLength + 1) return LineResult::kTooLong;
    if (lf) {
      if (!line->empty() && line->back() == '\r') line->pop_back();
      if (line->size() > limits::kHttpMaxLineLength) return LineResult::kTooLong;
      return LineResult::kLine;
    }
    if (budget.used > budget.limit) return LineResult::kLine;
  }
}

bool HttpResponseReader::Fill() {
  if (closed_) return false;
  size_t got = stream_.Read(buffer_, sizeof(buffer_));
  if (got == 0) {
    closed_ = true;
    return false;
  }
  buffer_start_ = 0;
  buffer_end_ = std::min(got, sizeof(buffer_));
  octets_received_ += buffer_end_;
  return true;
}

size_t HttpResponseReader::ReadSome(std::string* out, size_t limit) {
  if (limit == 0) return 0;
  if (buffer_start_ == buffer_end_ && !Fill()) return 0;
  size_t take = std::min(limit, buffer_end_ - buffer_start_);
  out->append(reinterpret_cast<const char*>(buffer_ + buffer_start_), take);
  buffer_start_ += take;
  return take;
}

}  // namespace platform
