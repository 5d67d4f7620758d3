#include "platform/http/http_client.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "platform/error.h"
#include "platform/limits.h"
#include "platform/net/net_address.h"
#include "support/scripted_server.h"

namespace platform {
namespace {

using test_support::CloseStyle;
using test_support::ConnectionScript;
using test_support::ScriptedReply;
using test_support::ScriptedServer;
using test_support::ScriptedServerOptions;

const BodyBound kBound{limits::kProviderAnswerMaxBodyBytes, "test answer"};

constexpr char kFixedHeaders[] =
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
    "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";

std::string Answer(const std::string& status_line, const std::string& body,
                   const std::string& headers = "") {
  return status_line + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

std::string Request(const ScriptedServer& server, const std::string& target,
                    const std::string& extra_headers = "", const std::string& host = "127.0.0.1") {
  return "GET " + target + " HTTP/1.1\r\nHost: " + host + ":" + std::to_string(server.port()) +
         "\r\n" + kFixedHeaders + extra_headers + "\r\n";
}

std::string Contents(ResponseBuffer& buffer) {
  buffer.SetPosition(0);
  return buffer.ReadOctets(buffer.size());
}

template <typename Call>
void ExpectError(Call call, const std::string& kind, const std::string& message) {
  try {
    call();
    ADD_FAILURE() << "no error raised, expected " << kind;
  } catch (const Error& error) {
    EXPECT_EQ(error.kind(), kind);
    EXPECT_EQ(error.message(), message);
  }
}

std::string SocketErrorMessage(int error_number) {
  return "Socket-Fehler # " + std::to_string(error_number) + SocketErrorText(error_number) + "\r\n";
}

struct Credentials {
  std::string user_name;
  std::string password;
};

TEST(HttpClientTest, SendsExactlyTheRequestOfTheUrl) {
  struct {
    const char* name;
    std::string path;
    std::optional<Credentials> credentials;
    std::string target;
    std::string extra_headers;
  } cases[] = {
      {"no path", "", std::nullopt, "/", ""},
      {"path, query and fragment", "/a/b.php?x=1&y=%41#frag", std::nullopt, "/a/b.php?x=1&y=%41", ""},
      {"credentials", "/nic/update?h=x", Credentials{"Aladdin", "open sesame"}, "/nic/update?h=x",
       "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"},
      {"characters as ISO-8859-1 octets", "/", Credentials{"user", "p\xC3\xA4ssw\xC3\xB6rd\xE2\x82\xAC"},
       "/", "Authorization: Basic dXNlcjpw5HNzd/ZyZD8=\r\n"},
      {"empty credentials", "/", Credentials{"", ""}, "/", "Authorization: Basic Og==\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server({{ScriptedReply{Answer("HTTP/1.1 200 OK", "ok")}}});
    HttpClient client;
    if (c.credentials) client.SetCredentials(c.credentials->user_name, c.credentials->password);
    ResponseBuffer body;
    std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + c.path;
    EXPECT_EQ(client.Get(url, body, kBound), 200);
    ASSERT_EQ(server.Received().size(), 1u);
    EXPECT_EQ(server.Received()[0], Request(server, c.target, c.extra_headers));
  }
}

// A chunked body of `size` octets, one octet per chunk.
std::string OneOctetChunks(size_t size) {
  std::string chunks;
  for (size_t i = 0; i < size; ++i) chunks += "1\r\nc\r\n";
  return chunks + "0\r\n\r\n";
}

TEST(HttpClientTest, DeliversBodiesOfEveryFraming) {
  struct {
    const char* name;
    ScriptedReply reply;
    int status;
    std::string body;
  } cases[] = {
      {"counted", {Answer("HTTP/1.1 200 OK", "203.0.113.7")}, 200, "203.0.113.7"},
      {"empty counted", {Answer("HTTP/1.1 200 OK", "")}, 200, ""},
      {"204", {"HTTP/1.1 204 No Content\r\n\r\n"}, 204, ""},
      {"chunked",
       {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\n203\r\n9\r\n.0.113.7\n\r\n0\r\n"
        "T: 1\r\n\r\n"},
       200, "203.0.113.7\n"},
      {"until close", {"HTTP/1.1 200 OK\r\n\r\n203.0.113.7\n", true}, 200, "203.0.113.7\n"},
      {"counted, then a reset",
       {Answer("HTTP/1.1 200 OK", "203.0.113.77"), true, false, {}, CloseStyle::kReset}, 200,
       "203.0.113.77"},
      {"one-octet chunks up to the bound",
       {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
        OneOctetChunks(kBound.max_octets)},
       200, std::string(kBound.max_octets, 'c')},
      {"after 100", {"HTTP/1.1 100 Continue\r\nX: 1\r\n\r\n" + Answer("HTTP/1.1 202 Accepted", "a")},
       202, "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server({{c.reply}});
    HttpClient client;
    ResponseBuffer body;
    EXPECT_EQ(client.Get(server.Url("/ip"), body, kBound), c.status);
    EXPECT_EQ(Contents(body), c.body);
  }
}

TEST(HttpClientTest, WritesTheBodyFromTheBufferPosition) {
  ScriptedServer server({{ScriptedReply{Answer("HTTP/1.1 200 OK", "new")}}});
  ResponseBuffer body;
  const uint8_t old[] = {'o', 'l', 'd', '!', '!'};
  body.Write(old, sizeof(old));
  body.SetPosition(1);
  HttpClient().Get(server.Url(), body, kBound);
  EXPECT_EQ(Contents(body), "onew!");
}

TEST(HttpClientTest, AppliesTheStatusTable) {
  const std::optional<Credentials> none;
  const Credentials usable{"user", "pw"};
  struct {
    std::string status_line;
    std::optional<Credentials> credentials;
    bool success;
  } cases[] = {
      {"HTTP/1.1 200 OK", none, true},
      {"HTTP/1.1 299 Odd", none, true},
      {"HTTP/1.1 401 Unauthorized", usable, true},
      {"HTTP/1.1 401 Unauthorized", Credentials{"user", " x"}, true},
      {"HTTP/1.1 401 Unauthorized", none, false},
      {"HTTP/1.1 401 Unauthorized", Credentials{"", "pw"}, false},
      {"HTTP/1.1 401 Unauthorized", Credentials{"user", ""}, false},
      {"HTTP/1.1 401 Unauthorized", Credentials{"user", " \t\r\x01"}, false},
      {"HTTP/1.1 401 Unauthorized", Credentials{"user", "\x7f \xc2\x85"}, false},
      {"HTTP/1.1 401 Unauthorized", Credentials{"user", "\xc2\xa0"}, true},
      {"HTTP/1.1 301 Moved Permanently", usable, false},
      {"HTTP/1.1 302 Found", none, false},
      {"HTTP/1.1 304 Not Modified", none, false},
      {"HTTP/1.1 101 Switching Protocols", none, false},
      {"HTTP/1.1 199 Odd", none, false},
      {"HTTP/1.1 400 Bad Request", none, false},
      {"HTTP/1.1 403 Forbidden", usable, false},
      {"HTTP/1.1 404  Not  Found ", none, false},
      {"HTTP/1.1 500 Internal Server Error", none, false},
      {"HTTP/1.1 600 Beyond", none, false},
      {"HTTP/1.1 2OO Letters", none, false},
      {"HTTP/1.1", none, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status_line);
    std::string redirect = "Location: http://127.0.0.1:1/elsewhere\r\n";
    ScriptedServer server({{ScriptedReply{Answer(c.status_line, "page", redirect)}}});
    HttpClient client;
    if (c.credentials) client.SetCredentials(c.credentials->user_name, c.credentials->password);
    ResponseBuffer body;
    if (c.success) {
      EXPECT_EQ(client.Get(server.Url(), body, kBound), std::stoi(c.status_line.substr(9, 3)));
      EXPECT_EQ(Contents(body), "page");
    } else {
      ExpectError([&] { client.Get(server.Url(), body, kBound); }, kind::kHttpProtocol,
                  c.status_line);
      EXPECT_EQ(body.size(), 0u);
    }
    EXPECT_EQ(server.connections_accepted(), 1);
  }
}

// The status decides before the body's framing does: a body that is dropped
// (a status error) or only shown (a 401 read as an answer) is read as far as
// it arrives, up to the bound, and a body not read to its end closes the
// connection. The same bodies fail a 200 answer.
TEST(HttpClientTest, TheStatusDecidesBeforeTheBodysFraming) {
  const std::string over(kBound.max_octets + 1, 'x');
  const std::string at_bound(kBound.max_octets, 'x');
  struct {
    const char* name;
    std::string headers;  // after the status line, up to the body
    std::string body;
    bool close_after;
    std::string shown;  // what a 401 read as an answer delivers
  } cases[] = {
      {"counted, cut short", "Content-Length: 50\r\n\r\n", "badauth", true, "badauth"},
      {"chunked, cut short", "Transfer-Encoding: chunked\r\n\r\n", "5\r\nab", true, "ab"},
      {"chunked, bad size line", "Transfer-Encoding: chunked\r\n\r\n", "2\r\nab\r\nzz\r\n",
       false, "ab"},
      {"bad Content-Length", "Content-Length: 1x\r\n\r\n", "x", false, ""},
      {"counted, over the bound", "Content-Length: " + std::to_string(over.size()) + "\r\n\r\n",
       over, false, at_bound},
      {"until close, over the bound", "\r\n", over, true, at_bound},
      {"one-octet chunks, over the bound", "Transfer-Encoding: chunked\r\n\r\n",
       OneOctetChunks(over.size()), false, std::string(kBound.max_octets, 'c')},
  };
  struct {
    std::string status_line;
    bool shown;
  } statuses[] = {{"HTTP/1.1 404 Not Found", false},
                  {"HTTP/1.1 401 Unauthorized", true},
                  {"HTTP/1.1 200 OK", false}};
  for (const auto& c : cases) {
    for (const auto& status : statuses) {
      SCOPED_TRACE(std::string(c.name) + ", " + status.status_line);
      ScriptedServer server({{ScriptedReply{status.status_line + "\r\n" + c.headers + c.body,
                                            c.close_after}},
                             {ScriptedReply{Answer("HTTP/1.1 200 OK", "next")}}});
      HttpClient client;
      client.SetCredentials("user", "pw");
      ResponseBuffer body;
      if (status.shown) {
        EXPECT_EQ(client.Get(server.Url("/1"), body, kBound), 401);
        EXPECT_EQ(Contents(body), c.shown);
      } else {
        try {
          client.Get(server.Url("/1"), body, kBound);
          ADD_FAILURE() << "no error";
        } catch (const Error& error) {
          if (status.status_line == "HTTP/1.1 200 OK") {
            EXPECT_NE(error.kind(), kind::kHttpProtocol);
          } else {
            EXPECT_EQ(error.kind(), kind::kHttpProtocol);
            EXPECT_EQ(error.message(), status.status_line);
          }
        }
        EXPECT_EQ(body.size(), 0u);
      }
      body.SetSize(0);
      EXPECT_EQ(client.Get(server.Url("/2"), body, kBound), 200);
      EXPECT_EQ(Contents(body), "next");
      std::vector<std::string> received = server.Received();
      ASSERT_EQ(received.size(), 2u);
      EXPECT_EQ(received[0], Request(server, "/1", "Authorization: Basic dXNlcjpwdw==\r\n"));
      EXPECT_EQ(received[1], Request(server, "/2", "Authorization: Basic dXNlcjpwdw==\r\n"));
    }
  }
}

TEST(HttpClientTest, RaisesUrlAndAnswerFailures) {
  HttpClient client;
  ResponseBuffer body;
  ExpectError([&] { client.Get("127.0.0.1/ip", body, kBound); }, kind::kUnknownProtocol,
              "Unbekanntes Protokoll");
  ExpectError([&] { client.Get("ftp://127.0.0.1/ip", body, kBound); }, kind::kUnknownProtocol,
              "Unbekanntes Protokoll");
  ExpectError([&] { client.Get("http:///ip", body, kBound); }, kind::kHostRequired,
              "A Host is required");

  std::string many_headers;
  while (many_headers.size() <= limits::kHttpMaxHeaderBytes) {
    many_headers += "X: " + std::string(1000, 'x') + "\r\n";
  }
  std::string long_chunk_lines;
  while (long_chunk_lines.size() <= limits::kHttpMaxChunkFramingBytes + 4096) {
    long_chunk_lines += "1;" + std::string(1000, 'e') + "\r\nc\r\n";
  }
  struct {
    const char* name;
    std::vector<ConnectionScript> scripts;
    std::string kind;
    std::string message;
  } cases[] = {
      {"closed at once", {}, kind::kConnClosedGracefully,
       "Die Verbindung wurde erfolgreich geschlossen."},
      {"closed after the request", {{ScriptedReply{"", true}}}, kind::kConnClosedGracefully,
       "Die Verbindung wurde erfolgreich geschlossen."},
      {"status line too long", {{ScriptedReply{"HTTP/1.1 200 " + std::string(16372, 'x') + "\r\n"}}},
       kind::kMaxLineLength, "Max. Zeilenlänge überschritten."},
      {"header line too long",
       {{ScriptedReply{"HTTP/1.1 200 OK\r\nX: " + std::string(16382, 'y') + "\r\n\r\n"}}},
       kind::kMaxLineLength, "Max. Zeilenlänge überschritten."},
      {"header section too large", {{ScriptedReply{"HTTP/1.1 200 OK\r\n" + many_headers}}},
       kind::kResponseTooLarge, "The header section of the answer exceeds 1048576 octets."},
      {"chunk framing too large",
       {{ScriptedReply{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
                       long_chunk_lines}}},
       kind::kResponseTooLarge,
       "The chunk-size and trailer lines of the answer exceed 1048576 octets."},
      {"body over the bound, counted",
       {{ScriptedReply{"HTTP/1.1 200 OK\r\nContent-Length: 65537\r\n\r\n"}}},
       kind::kResponseTooLarge, "The body of the test answer exceeds 65536 octets."},
      {"body over the bound, one-octet chunks",
       {{ScriptedReply{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
                       OneOctetChunks(kBound.max_octets + 1)}}},
       kind::kResponseTooLarge, "The body of the test answer exceeds 65536 octets."},
      {"bad Content-Length", {{ScriptedReply{"HTTP/1.1 200 OK\r\nContent-Length: 1x\r\n\r\n"}}},
       kind::kHttpFraming, "Invalid Content-Length in the answer."},
      {"bad chunk size",
       {{ScriptedReply{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"}}},
       kind::kHttpFraming, "Invalid chunked encoding in the answer."},
      {"counted body cut short by the close",
       {{ScriptedReply{"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n203.0.113.7", true}}},
       kind::kHttpIncompleteBody, "The connection closed after 11 of 12 body octets."},
      {"chunked body cut short by the close",
       {{ScriptedReply{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n20\r\n", true}}},
       kind::kHttpIncompleteBody, "The connection closed after 2 body octets, before the last chunk."},
      {"counted body cut short by a reset",
       {{ScriptedReply{"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n203.0.113.7", true, false,
                       {}, CloseStyle::kReset}}},
       kind::kSocketError, SocketErrorMessage(ECONNRESET)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(c.scripts);
    ExpectError([&] { HttpClient().Get(server.Url(), body, kBound); }, c.kind, c.message);
    EXPECT_EQ(body.size(), 0u);
    EXPECT_EQ(server.connections_accepted(), 1);
  }

  uint16_t closed_port = ScriptedServer({}).port();
  ExpectError(
      [&] {
        client.Get("http://127.0.0.1:" + std::to_string(closed_port) + "/", body, kBound);
      },
      kind::kSocketError, SocketErrorMessage(ECONNREFUSED));
}

TEST(HttpClientTest, KeepsOneConnectionUnlessTheAnswerCloses) {
  ScriptedServer kept({{ScriptedReply{Answer("HTTP/1.1 404 Not Found", "dropped")},
                        ScriptedReply{Answer("HTTP/1.1 200 OK", "two")}}});
  HttpClient client;
  ResponseBuffer body;
  EXPECT_THROW(client.Get(kept.Url("/1"), body, kBound), Error);
  EXPECT_EQ(client.Get(kept.Url("/2"), body, kBound), 200);
  EXPECT_EQ(Contents(body), "two");
  EXPECT_EQ(kept.connections_accepted(), 1);
  EXPECT_EQ(kept.Received()[0], Request(kept, "/1") + Request(kept, "/2"));

  for (std::string header : {"Connection: close\r\n", "Proxy-Connection: CLOSE\r\n"}) {
    SCOPED_TRACE(header);
    ScriptedServer closing({{ScriptedReply{Answer("HTTP/1.1 200 OK", "one", header)}},
                            {ScriptedReply{Answer("HTTP/1.1 200 OK", "two")}}});
    HttpClient fresh;
    fresh.Get(closing.Url("/1"), body, kBound);
    fresh.Get(closing.Url("/2"), body, kBound);
    std::vector<std::string> received = closing.Received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], Request(closing, "/1"));
    EXPECT_EQ(received[1], Request(closing, "/2"));
  }
}

TEST(HttpClientTest, CookiesGoBackToTheirHostOnly) {
  ScriptedServer first({{ScriptedReply{Answer("HTTP/1.1 404 Not Found", "", "Set-Cookie: sid=abc; Path=/\r\n")},
                         ScriptedReply{Answer("HTTP/1.1 200 OK", "")}},
                        {ScriptedReply{Answer("HTTP/1.1 200 OK", "")}}});
  ScriptedServerOptions other_host;
  other_host.bind_address = "127.0.0.2";
  ScriptedServer second({{ScriptedReply{Answer("HTTP/1.1 200 OK", "")}}}, other_host);
  ASSERT_TRUE(second.listening());

  HttpClient client;
  ResponseBuffer body;
  EXPECT_THROW(client.Get(first.Url("/a"), body, kBound), Error);
  client.Get(first.Url("/b"), body, kBound);
  client.Get(second.Url("/c"), body, kBound);
  client.Get(first.Url("/d"), body, kBound);

  const std::string cookie = "Cookie: sid=abc\r\n";
  std::vector<std::string> at_first = first.Received();
  ASSERT_EQ(at_first.size(), 2u);  // the visit to the other host closed the first connection
  EXPECT_EQ(at_first[0], Request(first, "/a") + Request(first, "/b", cookie));
  EXPECT_EQ(at_first[1], Request(first, "/d", cookie));
  EXPECT_EQ(second.Received().at(0), Request(second, "/c", "", "127.0.0.2"));
}

// A kept connection that ends before any octet of the next answer is sent to
// again once, on a new connection; one that ends after some octet of it is an
// error, and the connection is not used again. The server reads the second
// request on the kept connection before it ends it, so each case takes the
// path it names: the close seen by the reader, or the reset raised by the
// socket.
TEST(HttpClientTest, SendsAgainOnlyWhenTheKeptConnectionEndedBeforeAnyOctet) {
  const std::string cut_answer = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\ntw";
  struct {
    const char* name;
    ScriptedReply second_reply;
    std::string error_kind;  // "" when the request is sent again
    std::string error_message;
  } cases[] = {
      {"closed before the answer", {"", true}, "", ""},
      {"reset before the answer", {"", true, false, {}, CloseStyle::kReset}, "", ""},
      {"closed inside the status line", {"HTTP/1.1 2", true}, kind::kConnClosedGracefully,
       "Die Verbindung wurde erfolgreich geschlossen."},
      {"closed inside the body", {cut_answer, true}, kind::kHttpIncompleteBody,
       "The connection closed after 2 of 3 body octets."},
      {"reset inside the body", {cut_answer, true, false, {}, CloseStyle::kReset},
       kind::kSocketError, SocketErrorMessage(ECONNRESET)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server({{ScriptedReply{Answer("HTTP/1.1 200 OK", "one")}, c.second_reply},
                           {ScriptedReply{Answer("HTTP/1.1 200 OK", "two")}}});
    HttpClient client;
    ResponseBuffer body;
    client.Get(server.Url("/1"), body, kBound);
    body.SetSize(0);
    if (c.error_kind.empty()) {
      EXPECT_EQ(client.Get(server.Url("/2"), body, kBound), 200);
      EXPECT_EQ(Contents(body), "two");
      std::vector<std::string> received = server.Received();
      ASSERT_EQ(received.size(), 2u);
      EXPECT_EQ(received[0], Request(server, "/1") + Request(server, "/2"));
      EXPECT_EQ(received[1], Request(server, "/2"));
      continue;
    }
    ExpectError([&] { client.Get(server.Url("/2"), body, kBound); }, c.error_kind,
                c.error_message);
    EXPECT_EQ(body.size(), 0u);
    EXPECT_EQ(server.connections_accepted(), 1);
    // The next request goes on a new connection.
    EXPECT_EQ(client.Get(server.Url("/3"), body, kBound), 200);
    std::vector<std::string> received = server.Received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], Request(server, "/1") + Request(server, "/2"));
    EXPECT_EQ(received[1], Request(server, "/3"));
  }

  // Only once: a fresh connection that closes too is an error.
  ScriptedServer twice({{ScriptedReply{Answer("HTTP/1.1 200 OK", "one")}, ScriptedReply{"", true}},
                        {ScriptedReply{"", true}}});
  HttpClient other;
  ResponseBuffer body;
  other.Get(twice.Url("/1"), body, kBound);
  ExpectError([&] { other.Get(twice.Url("/2"), body, kBound); }, kind::kConnClosedGracefully,
              "Die Verbindung wurde erfolgreich geschlossen.");
  std::vector<std::string> received = twice.Received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0], Request(twice, "/1") + Request(twice, "/2"));
  EXPECT_EQ(received[1], Request(twice, "/2"));
}

TEST(HttpClientTest, TimesOutOnSilentServers) {
  const HttpTimeouts short_timeouts{std::chrono::milliseconds(300), std::chrono::milliseconds(300)};
  ResponseBuffer body;
  for (std::string sent : {std::string(), std::string("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc")}) {
    SCOPED_TRACE(sent);
    ScriptedServer server({{ScriptedReply{sent, false, true}}});
    auto start = std::chrono::steady_clock::now();
    ExpectError([&] { HttpClient(short_timeouts).Get(server.Url(), body, kBound); },
                kind::kReadTimeout, "Read timed out.");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  }

  test_support::UnansweredListener listener;
  if (listener.port() == 0) GTEST_SKIP() << "cannot fill a listen queue on this system";
  auto start = std::chrono::steady_clock::now();
  ExpectError(
      [&] {
        HttpClient(short_timeouts)
            .Get("http://127.0.0.1:" + std::to_string(listener.port()), body, kBound);
      },
      kind::kConnectTimeout, "Connect timed out.");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(HttpClientTest, EndsAnExchangeThatTricklesPastItsDeadline) {
  // Every octet arrives well within the I/O time-out, yet the whole answer
  // would take ten seconds: the exchange deadline ends it after one.
  HttpTimeouts timeouts{std::chrono::milliseconds(1000), std::chrono::milliseconds(500),
                        std::chrono::milliseconds(1000)};
  std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(100, 'x');
  ScriptedServer server({{ScriptedReply{answer, false, true, std::chrono::milliseconds(100)}}});
  ResponseBuffer body;
  auto start = std::chrono::steady_clock::now();
  ExpectError([&] { HttpClient(timeouts).Get(server.Url(), body, kBound); }, kind::kReadTimeout,
              "Read timed out.");
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(900));
  EXPECT_LT(took, std::chrono::seconds(3));
}

TEST(HttpClientTest, ABodyTheStatusDoesNotNeedEndsWhenItStalls) {
  // The I/O and exchange time-outs lie far beyond the body's own bound, so
  // only that bound can end these reads.
  HttpTimeouts timeouts{std::chrono::milliseconds(5000), std::chrono::milliseconds(60000),
                        std::chrono::milliseconds(60000), std::chrono::milliseconds(200)};
  const std::string stalled_401 =
      "HTTP/1.1 401 Unauthorized\r\nContent-Length: 50\r\n\r\nbadauth";
  struct {
    const char* name;
    std::string head_and_part;
    bool credentials;
  } cases[] = {
      {"a 401 read as the answer", stalled_401, true},
      {"a 401 dropped as a status error", stalled_401, false},
      {"a 500 dropped as a status error",
       "HTTP/1.1 500 Oops\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabc", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server({{ScriptedReply{c.head_and_part, false, true}}});
    HttpClient client(timeouts);
    if (c.credentials) client.SetCredentials("user", "password");
    ResponseBuffer body;
    if (c.credentials) {
      EXPECT_EQ(client.Get(server.Url(), body, kBound), 401);
      EXPECT_EQ(Contents(body), "badauth");
    } else {
      try {
        client.Get(server.Url(), body, kBound);
        ADD_FAILURE() << "no status error";
      } catch (const Error& error) {
        EXPECT_EQ(error.kind(), kind::kHttpProtocol);
      }
    }
  }
  // A body that is needed whole keeps the I/O time-out.
  timeouts.io = std::chrono::milliseconds(300);
  timeouts.unneeded_body = std::chrono::milliseconds(60000);
  ScriptedServer server({{ScriptedReply{"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc",
                                        false, true}}});
  ResponseBuffer body;
  ExpectError([&] { HttpClient(timeouts).Get(server.Url(), body, kBound); }, kind::kReadTimeout,
              "Read timed out.");
}

TEST(HttpClientTest, ConnectsToIPv6Literals) {
  ScriptedServerOptions v6;
  v6.bind_address = "::1";
  ScriptedServer server({{ScriptedReply{Answer("HTTP/1.1 200 OK", "six")}}}, v6);
  if (!server.listening()) GTEST_SKIP() << "no IPv6 loopback";
  ResponseBuffer body;
  EXPECT_EQ(HttpClient().Get(server.Url("/"), body, kBound), 200);
  EXPECT_EQ(server.Received().at(0), Request(server, "/", "", "[::1]"));
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

TEST(HttpClientSendTest, SendsTheRequestsOwnMethodHeadersAndBodyAndDeliversEveryStatus) {
  ScriptedServer server({{ScriptedReply{Answer("HTTP/1.1 404 Not Found", "no such record")},
                          ScriptedReply{Answer("HTTP/1.1 429 Too Many Requests", "",
                                               "Retry-After: 120\r\n")}}});
  HttpClient client;
  client.SetCredentials("user", "pass");  // not sent: the request has basic_auth off
  HttpRequest request;
  request.method = "PUT";
  request.url = server.Url("/v1/records/home?x=1");
  request.headers = {"Accept: application/json", "Authorization: Bearer t0ken",
                     "Content-Type: application/json"};
  request.body = "{\"ip\":\"203.0.113.7\"}";
  request.basic_auth = false;
  ResponseBuffer body;
  const HttpReply reply = client.Send(request, body, kBound);
  EXPECT_EQ(reply.status_code, 404);
  EXPECT_EQ(reply.status_line, "HTTP/1.1 404 Not Found");
  EXPECT_FALSE(reply.retry_after.has_value());
  EXPECT_EQ(Contents(body), "no such record");

  request.method = "GET";
  request.body.clear();
  request.headers.clear();
  request.basic_auth = true;
  body.SetSize(0);
  const HttpReply later = client.Send(request, body, kBound);
  EXPECT_EQ(later.status_code, 429);
  EXPECT_EQ(later.retry_after, "120");

  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
  EXPECT_EQ(server.Received().at(0),
            "PUT /v1/records/home?x=1 HTTP/1.1\r\n" + host +
                "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                "Accept: application/json\r\nAuthorization: Bearer t0ken\r\n"
                "Content-Type: application/json\r\nContent-Length: 20\r\n\r\n"
                "{\"ip\":\"203.0.113.7\"}" +
                Request(server, "/v1/records/home?x=1",
                        "Authorization: Basic dXNlcjpwYXNz\r\n"));
}

TEST(HttpClientSendTest, OnlyAGetOrAPutIsSentAgainOnAFreshConnection) {
  for (const std::string method : {"GET", "PUT", "POST", "PATCH"}) {
    SCOPED_TRACE(method);
    ScriptedServer server({{ScriptedReply{Answer("HTTP/1.1 200 OK", "one")}, ScriptedReply{"", true}},
                           {ScriptedReply{Answer("HTTP/1.1 200 OK", "two")}}});
    HttpClient client;
    ResponseBuffer body;
    client.Get(server.Url("/1"), body, kBound);
    HttpRequest request;
    request.method = method;
    request.url = server.Url("/2");
    if (method == "GET" || method == "PUT") {
      EXPECT_EQ(client.Send(request, body, kBound).status_code, 200);
      EXPECT_EQ(server.connections_accepted(), 2);
    } else {
      ExpectError([&] { client.Send(request, body, kBound); }, kind::kConnClosedGracefully,
                  "Die Verbindung wurde erfolgreich geschlossen.");
      EXPECT_EQ(server.connections_accepted(), 1);
    }
  }
}

}  // namespace
}  // namespace platform
