#include "platform/http/http_trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

TEST(HttpTrace, RequestLinesHideCredentialsCookieValuesAndQuerySecrets) {
  Url url;
  ASSERT_EQ(ParseUrl("http://127.0.0.1:8080/u?hostname=h&token=T0K", &url), UrlError::kNone);
  const std::string request =
      "GET /u?hostname=h&token=T0K HTTP/1.1\r\n"
      "Host: 127.0.0.1:8080\r\n"
      "Authorization: Basic dXNlcjpzZWNyZXQ=\r\n"
      "Cookie: sid=abc; theme=dark;x\r\n"
      "\r\n";
  const std::vector<std::string> filled = {"h"};
  EXPECT_EQ(RequestTraceLines(url, request, filled), (std::vector<std::string>{
                                                 "> GET /u?hostname=h&token=*** HTTP/1.1",
                                                 "> Host: 127.0.0.1:8080",
                                                 "> Authorization: Basic ***",
                                                 "> Cookie: sid=***; theme=***;***",
                                             }));
}

TEST(HttpTrace, HeadersAProfileAddsShowOnlyTheirNames) {
  Url url;
  ASSERT_EQ(ParseUrl("https://api.example.net/v1/zones", &url), UrlError::kNone);
  const std::string request =
      "PATCH /v1/zones HTTP/1.1\r\n"
      "Host: api.example.net\r\n"
      "User-Agent: velmor/1.0\r\n"
      "X-Api-Key: literal-key-123\r\n"
      "content-type: application/json\r\n"
      "X-Auth-Email:ann@example.org\r\n"
      "Content-Length: 2\r\n"
      "\r\n{}";
  EXPECT_EQ(RequestTraceLines(url, request, {}), (std::vector<std::string>{
                                                 "> PATCH /v1/zones HTTP/1.1",
                                                 "> Host: api.example.net",
                                                 "> User-Agent: velmor/1.0",
                                                 "> X-Api-Key: ***",
                                                 "> content-type: application/json",
                                                 "> X-Auth-Email: ***",
                                                 "> Content-Length: 2",
                                             }));
}

TEST(HttpTrace, AnswerLinesNameTheFramingHeadersAndTheBodyLength) {
  HttpAnswer answer;
  answer.status_line = "HTTP/1.1 200 OK";
  answer.headers = {{"Set-Cookie", "sid=secret"}, {"connection", "keep-alive"},
                    {"Transfer-Encoding", "chunked"}};
  answer.body = "good 1.2.3.4";
  EXPECT_EQ(AnswerTraceLines(answer),
            (std::vector<std::string>{"< HTTP/1.1 200 OK", "< Transfer-Encoding: chunked",
                                      "< Connection: keep-alive", "body: 12 octets"}));
}

}  // namespace
}  // namespace platform
