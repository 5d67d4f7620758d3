#include "platform/http/http_response.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/limits.h"

namespace platform {
namespace {

constexpr size_t kBodyBound = limits::kProviderAnswerMaxBodyBytes;

// Hands out a fixed text in pieces of at most `piece` octets, then the close,
// which the peer has confirmed or not (a TLS session without close_notify).
class ScriptStream : public ByteStream {
 public:
  ScriptStream(std::string text, size_t piece, bool end_confirmed = true)
      : text_(std::move(text)), piece_(piece), end_confirmed_(end_confirmed) {}
  size_t Read(uint8_t* data, size_t size) override {
    size_t take = std::min({size, piece_, text_.size() - position_});
    std::memcpy(data, text_.data() + position_, take);
    position_ += take;
    return take;
  }
  void Write(const uint8_t*, size_t) override {}
  bool EndIsConfirmed() const override { return end_confirmed_; }

 private:
  std::string text_;
  size_t piece_;
  bool end_confirmed_;
  size_t position_ = 0;
};

struct ReadOutcome {
  std::optional<HttpReadError> error;
  HttpAnswer answer;
};

ReadOutcome ReadAll(const std::string& text, size_t piece = 4096, bool end_confirmed = true,
                    size_t body_bound = kBodyBound) {
  ScriptStream stream(text, piece, end_confirmed);
  HttpResponseReader reader(stream, body_bound);
  ReadOutcome outcome;
  outcome.error = reader.Read(&outcome.answer);
  return outcome;
}

constexpr std::nullopt_t kComplete = std::nullopt;

struct AnswerCase {
  const char* name;
  std::string input;
  std::optional<HttpReadError> error;
  int status = -1;
  std::string body;
  bool keeps = false;
};

const AnswerCase kAnswerCases[] = {
    {"content length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", kComplete,
     200, "hello", true},
    {"bare LF line ends", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", kComplete, 200,
     "ok", true},
    {"header names ignore case", "HTTP/1.1 200 OK\r\ncOnTeNt-LeNgTh: 2\r\n\r\nokNOT",
     kComplete, 200, "ok", true},
    {"repeated equal lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\nContent-Length: 2\r\n\r\nok",
     kComplete, 200, "ok", true},
    {"empty counted body", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", kComplete,
     200, "", true},
    {"counted body cut short by the close", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc",
     HttpReadError::kCountedBodyCutShort, -1, "", false},
    {"body until close", "HTTP/1.1 200 OK\r\nX: y\r\n\r\n203.0.113.7\n", kComplete, 200,
     "203.0.113.7\n", false},
    {"chunked with extensions and trailers",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n"
     "4;name=\"v\"\r\nWiki\r\n6 ; x\r\npedia \r\nE\r\nin \r\n\r\nchunks.\r\n0\r\nExpires: x\r\n\r\n",
     kComplete, 200, "Wikipedia in \r\n\r\nchunks.", true},
    {"chunked wins over a length",
     "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"
     "3\r\nabc\r\n0\r\n\r\n",
     kComplete, 200, "abc", true},
    {"other transfer coding runs until close",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, identity\r\n\r\n3\r\nabc", kComplete,
     200, "3\r\nabc", false},
    {"chunked cut short inside chunk data",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab",
     HttpReadError::kChunkedBodyCutShort, -1, "", false},
    {"chunked cut short inside a size line",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n1",
     HttpReadError::kChunkedBodyCutShort, -1, "", false},
    {"chunked cut short before the line end after data",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab",
     HttpReadError::kChunkedBodyCutShort, -1, "", false},
    {"chunked closed among the trailers",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\nT: 1\r\n",
     kComplete, 200, "ab", false},
    {"100 passed over with its headers",
     "HTTP/1.1 100 Continue\r\nContent-Length: 7\r\n\r\n"
     "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
     kComplete, 200, "ok", true},
    {"204 has no body", "HTTP/1.1 204 No Content\r\nContent-Length: 3\r\n\r\n",
     kComplete, 204, "", true},
    {"304 has no body", "HTTP/1.1 304 Not Modified\r\n\r\n", kComplete, 304, "", true},
    {"other 1xx is final, without body", "HTTP/1.1 101 Switching\r\n\r\n", kComplete,
     101, "", false},
    {"Connection close", "HTTP/1.1 200 OK\r\nConnection: keep-alive, CLOSE\r\nContent-Length: 0\r\n\r\n",
     kComplete, 200, "", false},
    {"Proxy-Connection close", "HTTP/1.1 200 OK\r\nproxy-connection: Close\r\nContent-Length: 0\r\n\r\n",
     kComplete, 200, "", false},
    {"status field no number", "HTTP/1.1 2x0 Odd\r\nContent-Length: 1\r\n\r\nz",
     kComplete, -1, "z", true},
    {"close before anything", "", HttpReadError::kConnectionClosed, -1, "", false},
    {"status line cut off", "HTTP/1.1 200 OK", HttpReadError::kConnectionClosed, -1, "", false},
    {"close inside the headers", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n",
     HttpReadError::kConnectionClosed, -1, "", false},
    {"close after 100", "HTTP/1.1 100 Continue\r\n\r\n", HttpReadError::kConnectionClosed, -1, "", false},
    {"length no number", "HTTP/1.1 200 OK\r\nContent-Length: 5x\r\n\r\nhello",
     HttpReadError::kBadContentLength, -1, "", false},
    {"lengths differ", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc",
     HttpReadError::kBadContentLength, -1, "", false},
    {"length over the limit", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n",
     HttpReadError::kBodyTooLarge, -1, "", false},
    {"chunk size no hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nxyz\r\n",
     HttpReadError::kBadChunkedEncoding, -1, "", false},
    {"chunk size overflows", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
     "10000000000000001\r\na\r\n0\r\n\r\n", HttpReadError::kBodyTooLarge, -1, "", false},
    {"chunk data too long", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n",
     HttpReadError::kBadChunkedEncoding, -1, "", false},
};

TEST(HttpResponseReaderTest, ReadsAnswersInAnyPieces) {
  for (const AnswerCase& c : kAnswerCases) {
    for (size_t piece : {size_t{1}, size_t{3}, size_t{4096}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      ReadOutcome got = ReadAll(c.input, piece);
      EXPECT_EQ(got.error, c.error);
      if (c.error != kComplete) continue;
      EXPECT_EQ(got.answer.status_code, c.status);
      EXPECT_EQ(got.answer.body, c.body);
      EXPECT_EQ(got.answer.KeepsConnection(), c.keeps);
    }
  }
}

TEST(HttpResponseReaderTest, KeepsStatusLineAndHeadersAsReceived) {
  ReadOutcome got = ReadAll(
      "HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\n"
      "HTTP/1.1 404  Not  Found \r\nSet-Cookie: a=1\r\nX-Folded: one\r\n  two\r\n"
      "no colon here\r\nset-cookie:b=2 \r\nContent-Length: 0\r\n\r\n");
  ASSERT_EQ(got.error, kComplete);
  EXPECT_EQ(got.answer.status_line, "HTTP/1.1 404  Not  Found ");
  EXPECT_EQ(got.answer.status_code, 404);
  EXPECT_TRUE(got.answer.Headers("X-Interim").empty());
  EXPECT_EQ(got.answer.Headers("x-folded"), std::vector<std::string_view>{"one two"});
  std::vector<std::string_view> cookies = got.answer.Headers("SET-COOKIE");
  ASSERT_EQ(cookies.size(), 2u);
  EXPECT_EQ(cookies[0], "a=1");
  EXPECT_EQ(cookies[1], "b=2");
}

TEST(HttpResponseReaderTest, LineLimitCountsWithoutLineEnd) {
  const size_t max = limits::kHttpMaxLineLength;
  std::string longest = "HTTP/1.1 200 " + std::string(max - 13, 'x');
  ASSERT_EQ(longest.size(), max);
  struct {
    const char* name;
    std::string input;
    std::optional<HttpReadError> error;
  } cases[] = {
      {"status line at the limit", longest + "\r\nContent-Length: 0\r\n\r\n", kComplete},
      {"status line over it", longest + "x\r\n\r\n", HttpReadError::kLineTooLong},
      {"status line over it, bare LF", longest + "x\n\n", HttpReadError::kLineTooLong},
      {"endless status line", std::string(3 * max, 'x'), HttpReadError::kLineTooLong},
      {"header line over it", "HTTP/1.1 200 OK\r\nX: " + std::string(max, 'y') + "\r\n\r\n",
       HttpReadError::kLineTooLong},
      {"chunk-size line over it",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;" + std::string(max, 'e') + "\r\n",
       HttpReadError::kLineTooLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadAll(c.input).error, c.error);
  }
}

// A chunked body of `size` octets in chunks of `chunk` octets.
std::string Chunked(size_t size, size_t chunk, const std::string& extension = "") {
  std::string text;
  for (size_t sent = 0; sent < size; sent += chunk) {
    size_t take = std::min(chunk, size - sent);
    char size_line[32];
    std::snprintf(size_line, sizeof size_line, "%zx", take);
    text += size_line + extension + "\r\n" + std::string(take, 'c') + "\r\n";
  }
  return text + "0\r\n\r\n";
}

TEST(HttpResponseReaderTest, BoundsTheHeaderSection) {
  std::string line = "X-Filler: " + std::string(1000, 'f') + "\r\n";
  std::string many_headers = "HTTP/1.1 200 OK\r\n";
  while (many_headers.size() <= limits::kHttpMaxHeaderBytes) many_headers += line;
  EXPECT_EQ(ReadAll(many_headers + "\r\n").error, HttpReadError::kHeaderTooLarge);

  std::string many_interims;
  while (many_interims.size() <= limits::kHttpMaxHeaderBytes) {
    many_interims += "HTTP/1.1 100 Continue\r\n\r\n";
  }
  EXPECT_EQ(ReadAll(many_interims).error, HttpReadError::kHeaderTooLarge);
}

// The body bound is the same whatever the framing: a body in one-octet chunks
// passes or fails exactly where the same body with a Content-Length does.
TEST(HttpResponseReaderTest, BoundsTheBodyAlikeInEveryFraming) {
  const std::string head = "HTTP/1.1 200 OK\r\n";
  const std::string chunked = head + "Transfer-Encoding: chunked\r\n\r\n";
  for (size_t bound : {limits::kPublicAddressMaxBodyBytes, limits::kProviderAnswerMaxBodyBytes}) {
    for (size_t size : {bound, bound + 1}) {
      struct {
        const char* name;
        std::string input;
      } framings[] = {
          {"counted", head + "Content-Length: " + std::to_string(size) + "\r\n\r\n" +
                          std::string(size, 'c')},
          {"until close", head + "\r\n" + std::string(size, 'c')},
          {"one-octet chunks", chunked + Chunked(size, 1)},
          {"large chunks", chunked + Chunked(size, 4000)},
      };
      for (const auto& framing : framings) {
        SCOPED_TRACE(std::string(framing.name) + ", " + std::to_string(size) + " octets, bound " +
                     std::to_string(bound));
        ReadOutcome got = ReadAll(framing.input, 4096, true, bound);
        if (size <= bound) {
          EXPECT_EQ(got.error, kComplete);
          EXPECT_EQ(got.answer.body.size(), size);
        } else {
          EXPECT_EQ(got.error, HttpReadError::kBodyTooLarge);
        }
      }
    }
  }
}

// Chunk-size lines, the line ends after chunk data and trailer lines have a
// bound of their own, apart from the header section's.
TEST(HttpResponseReaderTest, BoundsTheChunkFramingApartFromTheHeader) {
  std::string almost_full_head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n";
  const std::string filler = "X-Filler: " + std::string(1000, 'f') + "\r\n";
  while (almost_full_head.size() + filler.size() + 2 <= limits::kHttpMaxHeaderBytes) {
    almost_full_head += filler;
  }
  almost_full_head += "\r\n";
  ReadOutcome full_head = ReadAll(almost_full_head + Chunked(kBodyBound, 1));
  EXPECT_EQ(full_head.error, kComplete);
  EXPECT_EQ(full_head.answer.body.size(), kBodyBound);

  const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string extension = ";" + std::string(10000, 'e');
  const size_t chunks_over = limits::kHttpMaxChunkFramingBytes / extension.size() + 1;
  EXPECT_EQ(ReadAll(head + Chunked(chunks_over, 1, extension)).error,
            HttpReadError::kChunkFramingTooLarge);

  std::string trailers = head + "1\r\nc\r\n0\r\n";
  while (trailers.size() <= limits::kHttpMaxChunkFramingBytes + head.size()) {
    trailers += "T: " + std::string(1000, 't') + "\r\n";
  }
  EXPECT_EQ(ReadAll(trailers + "\r\n").error, HttpReadError::kChunkFramingTooLarge);
}

// How the connection ended matters only where the close is what ends the body:
// there, an end the peer did not confirm leaves the body unknown.
TEST(HttpResponseReaderTest, AnEndWithoutConfirmationOnlyFailsABodyThatRunsUntilTheClose) {
  struct {
    const char* name;
    std::string input;
    std::optional<HttpReadError> confirmed;
    std::optional<HttpReadError> unconfirmed;
  } cases[] = {
      {"until close", "HTTP/1.1 200 OK\r\n\r\n203.0.113.7", kComplete,
       HttpReadError::kUnconfirmedEnd},
      {"other coding, until close",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: identity\r\n\r\n203.0.113.7", kComplete,
       HttpReadError::kUnconfirmedEnd},
      {"counted, complete", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", kComplete,
       kComplete},
      {"counted, complete, then more", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokMORE",
       kComplete, kComplete},
      {"counted, cut short", "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n203.0.113.7",
       HttpReadError::kCountedBodyCutShort, HttpReadError::kCountedBodyCutShort},
      {"chunked, complete",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", kComplete,
       kComplete},
      {"chunked, cut short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n",
       HttpReadError::kChunkedBodyCutShort, HttpReadError::kChunkedBodyCutShort},
      {"no body (204)", "HTTP/1.1 204 No Content\r\n\r\n", kComplete, kComplete},
      {"closed in the head", "HTTP/1.1 200 OK\r\n", HttpReadError::kConnectionClosed,
       HttpReadError::kConnectionClosed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadAll(c.input, 4096, true).error, c.confirmed);
    EXPECT_EQ(ReadAll(c.input, 4096, false).error, c.unconfirmed);
  }
  ReadOutcome cut = ReadAll("HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n203.0.113.7");
  EXPECT_EQ(cut.answer.body, "203.0.113.7");
  EXPECT_EQ(cut.answer.announced_length, 12u);
}

// A body that is not needed whole is taken as far as it arrives, never beyond
// the bound; the error says why it ended early. The same inputs fail when the
// body is needed complete.
TEST(HttpResponseReaderTest, TakesABodyNotNeededWholeAsFarAsItArrives) {
  constexpr size_t kSmallBound = 8;
  const std::string head = "HTTP/1.1 404 Not Found\r\n";
  const std::string chunked = head + "Transfer-Encoding: chunked\r\n\r\n";
  struct {
    const char* name;
    std::string input;
    bool end_confirmed;
    std::optional<HttpReadError> error;
    std::string body;
  } cases[] = {
      {"counted, whole", head + "Content-Length: 3\r\n\r\nabc", true, kComplete, "abc"},
      {"counted, cut short", head + "Content-Length: 8\r\n\r\nbadauth", true,
       HttpReadError::kCountedBodyCutShort, "badauth"},
      {"counted, over the bound", head + "Content-Length: 5000\r\n\r\n" + std::string(20, 'x'),
       true, HttpReadError::kBodyTooLarge, std::string(kSmallBound, 'x')},
      {"counted, far over the bound",
       head + "Content-Length: 99999999999999999999999\r\n\r\nabcdefghij", true,
       HttpReadError::kBodyTooLarge, "abcdefgh"},
      {"bad Content-Length", head + "Content-Length: 5x\r\n\r\nhello", true,
       HttpReadError::kBadContentLength, ""},
      {"until close, over the bound", head + "\r\n" + std::string(20, 'x'), true,
       HttpReadError::kBodyTooLarge, std::string(kSmallBound, 'x')},
      {"until close, unconfirmed end", head + "\r\nbusy", false, HttpReadError::kUnconfirmedEnd,
       "busy"},
      {"chunked, cut short", chunked + "5\r\nab", true, HttpReadError::kChunkedBodyCutShort,
       "ab"},
      {"chunked, bad size line", chunked + "2\r\nab\r\nzz\r\n", true,
       HttpReadError::kBadChunkedEncoding, "ab"},
      {"chunked, over the bound", chunked + Chunked(20, 3), true, HttpReadError::kBodyTooLarge,
       std::string(kSmallBound, 'c')},
      {"chunked, one chunk over the bound", chunked + "10000000000000001\r\n" +
       std::string(20, 'c'), true, HttpReadError::kBodyTooLarge, std::string(kSmallBound, 'c')},
  };
  for (const auto& c : cases) {
    for (size_t piece : {size_t{1}, size_t{4096}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      ScriptStream stream(c.input, piece, c.end_confirmed);
      HttpResponseReader reader(stream, kSmallBound);
      HttpAnswer answer;
      ASSERT_EQ(reader.ReadHead(&answer), kComplete);
      EXPECT_EQ(answer.status_code, 404);
      EXPECT_EQ(reader.ReadBody(&answer, BodyNeed::kAsFarAsItArrives), c.error);
      EXPECT_EQ(answer.body, c.body);
      if (c.error != kComplete) {
        EXPECT_NE(ReadAll(c.input, piece, c.end_confirmed, kSmallBound).error, kComplete);
      }
    }
  }
}

TEST(HttpResponseReaderTest, ReportsOctetsBeyondTheAnswer) {
  const std::string text = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokHTTP/1.1";
  ScriptStream stream(text, 4096);
  HttpResponseReader reader(stream, kBodyBound);
  HttpAnswer answer;
  ASSERT_EQ(reader.Read(&answer), kComplete);
  EXPECT_TRUE(reader.has_unread_octets());
  EXPECT_EQ(reader.octets_received(), text.size());

  ScriptStream empty("", 4096);
  HttpResponseReader empty_reader(empty, kBodyBound);
  EXPECT_EQ(empty_reader.Read(&answer), HttpReadError::kConnectionClosed);
  EXPECT_EQ(empty_reader.octets_received(), 0u);
}

}  // namespace
}  // namespace platform
