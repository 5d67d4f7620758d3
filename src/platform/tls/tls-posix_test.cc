#include "platform/tls/tls.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "platform/error.h"
#include "platform/limits.h"
#include "platform/http/http_client.h"
#include "platform/net/net_address.h"
#include "platform/net/tcp_stream.h"
#include "support/scripted_server.h"
#include "support/test_certs.h"

namespace platform {
namespace {

using test_support::CloseStyle;
using test_support::ScriptedReply;
using test_support::ScriptedServer;
using test_support::ScriptedServerOptions;
using test_support::TestAuthority;
using test_support::TestIdentity;

const BodyBound kBound{limits::kProviderAnswerMaxBodyBytes, "test answer"};

std::string Answer(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string Contents(ResponseBuffer& buffer) {
  buffer.SetPosition(0);
  return buffer.ReadOctets(buffer.size());
}

// Sets an environment variable (or unsets it, for nullopt) for one scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The name OpenSSL looks up for a certificate's issuer in a hashed
// directory: the subject name's hash in eight hex digits, ".0".
std::string HashLinkName(const std::string& cert_pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(cert_pem.data(), static_cast<int>(cert_pem.size())), &BIO_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(
      PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), &X509_free);
  if (!cert) return "";
  char name[32];
  std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(cert.get()));
  return name;
}

// Every client makes its own TLS context on its first https URL and reads the
// trust store then, so the trust set here holds for every client made after it.
class TlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::random_device random;
    directory_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                           ("velmor_tls_" + std::to_string(random())));
    std::filesystem::create_directories(*directory_ / "no_certs");
    trusted_ = new TestAuthority("velmor test authority");
    untrusted_ = new TestAuthority("stranger authority");
    std::filesystem::path file = *directory_ / "trusted.pem";
    std::ofstream(file) << trusted_->cert_pem();
    setenv("SSL_CERT_FILE", file.c_str(), 1);
    setenv("SSL_CERT_DIR", (*directory_ / "no_certs").c_str(), 1);
  }

  static void TearDownTestSuite() {
    unsetenv("SSL_CERT_FILE");
    unsetenv("SSL_CERT_DIR");
    std::filesystem::remove_all(*directory_);
    delete directory_;
    delete trusted_;
    delete untrusted_;
  }

  static ScriptedServerOptions Tls(const TestIdentity& identity) {
    ScriptedServerOptions options;
    options.tls = identity;
    return options;
  }

  static std::filesystem::path* directory_;
  static TestAuthority* trusted_;
  static TestAuthority* untrusted_;
};

std::filesystem::path* TlsTest::directory_ = nullptr;
TestAuthority* TlsTest::trusted_ = nullptr;
TestAuthority* TlsTest::untrusted_ = nullptr;

// A client makes its TLS context, and so reads the trust store, on its first
// https URL and keeps it: an http fetch makes none, a second request goes on
// the kept session, and a new session of the same client verifies with the
// authorities read then, while a new client reads the store anew.
TEST_F(TlsTest, MakesOneContextPerClientOnItsFirstHttpsUrl) {
  const std::filesystem::path stranger_store = *directory_ / "stranger.pem";
  std::ofstream(stranger_store) << untrusted_->cert_pem();
  TestIdentity identity = trusted_->Issue("IP:127.0.0.1");
  ScriptedServer plain({{ScriptedReply{Answer("plain")}}});
  ScriptedServer kept({{ScriptedReply{Answer("one")}, ScriptedReply{Answer("two")}}},
                      Tls(identity));
  ScriptedServer other({{ScriptedReply{Answer("three")}}}, Tls(identity));
  HttpClient client;
  ResponseBuffer body;
  {
    ScopedVariable stranger("SSL_CERT_FILE", stranger_store.string());
    EXPECT_EQ(client.Get(plain.Url(), body, kBound), 200);
  }
  EXPECT_EQ(client.Get(kept.Url("/1"), body, kBound), 200);
  EXPECT_EQ(client.Get(kept.Url("/2"), body, kBound), 200);
  {
    ScopedVariable stranger("SSL_CERT_FILE", stranger_store.string());
    EXPECT_EQ(client.Get(other.Url("/3"), body, kBound), 200);
    ScriptedServer refused({{ScriptedReply{Answer("four")}}}, Tls(identity));
    try {
      HttpClient().Get(refused.Url(), body, kBound);
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_EQ(error.kind(), kind::kTls);
      EXPECT_EQ(error.message(),
                "certificate verify failed: unable to get local issuer certificate");
    }
  }
  EXPECT_EQ(Contents(body), "plainonetwothree");
  ASSERT_EQ(kept.connections_accepted(), 1);
  EXPECT_EQ(kept.ServerNames()[0], "");  // no SNI for an address
  std::string host = "Host: 127.0.0.1:" + std::to_string(kept.port()) + "\r\n";
  EXPECT_NE(kept.Received()[0].find("GET /2 HTTP/1.1\r\n" + host), std::string::npos);
}

TEST_F(TlsTest, VerifiesNamesAndOffersThemBySni) {
  ScriptedServer server({{ScriptedReply{Answer("named")}}},
                        Tls(trusted_->Issue("DNS:localhost")));
  ResponseBuffer body;
  HttpClient().Get("https://localhost:" + std::to_string(server.port()) + "/", body, kBound);
  EXPECT_EQ(Contents(body), "named");
  EXPECT_EQ(server.ServerNames().at(0), "localhost");
}

// A kept session that ends before any octet of the next answer, however it
// ends, is sent to again once on a new one; after an octet of the answer it
// is an error. The server reads the second request before it ends the
// session, so the request is known to have gone out on the kept one.
TEST_F(TlsTest, SendsAgainOnlyWhenTheKeptSessionEndedBeforeAnyOctet) {
  const std::string cut_answer = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\ntw";
  const std::string cut_message = "The connection closed after 2 of 3 body octets.";
  struct {
    const char* name;
    std::string second_octets;
    CloseStyle style;
    std::string error_kind;  // "" when the request is sent again
    std::string error_message;
  } cases[] = {
      {"close_notify before the answer", "", CloseStyle::kOrderly, "", ""},
      {"close without close_notify before the answer", "", CloseStyle::kWithoutCloseNotify, "", ""},
      {"reset before the answer", "", CloseStyle::kReset, "", ""},
      {"close_notify inside the body", cut_answer, CloseStyle::kOrderly,
       kind::kHttpIncompleteBody, cut_message},
      {"close without close_notify inside the body", cut_answer, CloseStyle::kWithoutCloseNotify,
       kind::kHttpIncompleteBody, cut_message},
      {"reset inside the body", cut_answer, CloseStyle::kReset, kind::kSocketError,
       "Socket-Fehler # " + std::to_string(ECONNRESET) + SocketErrorText(ECONNRESET) + "\r\n"},
  };
  TestIdentity identity = trusted_->Issue("IP:127.0.0.1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedReply second{c.second_octets, true};
    second.close_style = c.style;
    ScriptedServer server({{ScriptedReply{Answer("one")}, second}, {ScriptedReply{Answer("two")}}},
                          Tls(identity));
    HttpClient client;
    ResponseBuffer body;
    client.Get(server.Url("/1"), body, kBound);
    body.SetSize(0);
    if (c.error_kind.empty()) {
      EXPECT_EQ(client.Get(server.Url("/2"), body, kBound), 200);
      EXPECT_EQ(Contents(body), "two");
      ASSERT_EQ(server.connections_accepted(), 2);
      EXPECT_NE(server.Received()[0].find("GET /2 "), std::string::npos);
      EXPECT_EQ(server.Received()[1].find("GET /2 "), 0u);
      continue;
    }
    try {
      client.Get(server.Url("/2"), body, kBound);
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_EQ(error.kind(), c.error_kind);
      EXPECT_EQ(error.message(), c.error_message);
    }
    EXPECT_EQ(body.size(), 0u);
    EXPECT_EQ(server.connections_accepted(), 1);
  }
}

// Where the close is what ends the body, a close without close_notify may be
// the work of anyone on the path, so it never completes the answer; a body
// whose length is known is complete whatever follows it.
TEST_F(TlsTest, ACloseWithoutCloseNotifyNeverCompletesTheAnswer) {
  const std::string until_close = "HTTP/1.1 200 OK\r\n\r\n203.0.113.7";
  const std::string unconfirmed =
      "The TLS connection ended without close_notify, so the body may be cut short.";
  struct {
    const char* name;
    std::string octets;
    CloseStyle style;
    std::string error;  // "" when the body is delivered
  } cases[] = {
      {"until close, close_notify", until_close, CloseStyle::kOrderly, ""},
      {"until close, no close_notify", until_close, CloseStyle::kWithoutCloseNotify, unconfirmed},
      {"counted, no close_notify", Answer("203.0.113.7"), CloseStyle::kWithoutCloseNotify, ""},
      {"counted, then a reset", Answer("203.0.113.7"), CloseStyle::kReset, ""},
      {"chunked, no close_notify",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nb\r\n203.0.113.7\r\n0\r\n\r\n",
       CloseStyle::kWithoutCloseNotify, ""},
      {"chunked before the last chunk, no close_notify",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nb\r\n203.0.113.7\r\n",
       CloseStyle::kWithoutCloseNotify,
       "The connection closed after 11 body octets, before the last chunk."},
  };
  TestIdentity identity = trusted_->Issue("IP:127.0.0.1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedReply reply{c.octets, true};
    reply.close_style = c.style;
    ScriptedServer server({{reply}}, Tls(identity));
    ResponseBuffer body;
    try {
      EXPECT_EQ(HttpClient().Get(server.Url(), body, kBound), 200);
      EXPECT_EQ(c.error, "");
      EXPECT_EQ(Contents(body), "203.0.113.7");
    } catch (const Error& error) {
      EXPECT_EQ(error.kind(), kind::kHttpIncompleteBody);
      EXPECT_EQ(error.message(), c.error);
      EXPECT_EQ(body.size(), 0u);
    }
  }
}

// The end of a body that is dropped or only shown need not be confirmed: the
// status decides.
TEST_F(TlsTest, ACloseWithoutCloseNotifyLeavesTheStatusToDecide) {
  TestIdentity identity = trusted_->Issue("IP:127.0.0.1");
  ScriptedReply unavailable{"HTTP/1.1 503 Service Unavailable\r\n\r\nbusy", true};
  unavailable.close_style = CloseStyle::kWithoutCloseNotify;
  ScriptedServer server({{unavailable}}, Tls(identity));
  ResponseBuffer body;
  try {
    HttpClient().Get(server.Url(), body, kBound);
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(error.kind(), kind::kHttpProtocol);
    EXPECT_EQ(error.message(), "HTTP/1.1 503 Service Unavailable");
  }
  EXPECT_EQ(body.size(), 0u);

  ScriptedReply refused{"HTTP/1.1 401 Unauthorized\r\nConnection: close\r\n\r\nbadauth", true};
  refused.close_style = CloseStyle::kWithoutCloseNotify;
  ScriptedServer provider({{refused}}, Tls(identity));
  HttpClient client;
  client.SetCredentials("user", "pw");
  EXPECT_EQ(client.Get(provider.Url(), body, kBound), 401);
  EXPECT_EQ(Contents(body), "badauth");
}

// After the handshake a failure of the session is one of reading or of
// sending, not of connecting.
TEST_F(TlsTest, ReportsAFailureAfterTheHandshakeAsAReadOrWriteError) {
  ScriptedReply reply{"HTTP/1.1 200 OK\r\n"};
  reply.raw_after = std::string("\x17\x03\x03\x00\x20", 5) + std::string(32, '\x5a');
  reply.stall_after = true;
  ScriptedServer server({{reply}}, Tls(trusted_->Issue("IP:127.0.0.1")));
  ResponseBuffer body;
  try {
    HttpClient().Get(server.Url(), body, kBound);
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(error.kind(), kind::kTlsRead);
    EXPECT_EQ(error.message().rfind("TLS read failed: ", 0), 0u) << error.message();
  }

  // A session that failed on a read cannot send any more.
  ScriptedServer again({{reply}}, Tls(trusted_->Issue("IP:127.0.0.1")));
  auto deadline = TcpStream::Clock::now() + std::chrono::seconds(5);
  auto tcp = TcpStream::Connect(*ParseDottedIPv4("127.0.0.1"), again.port(), deadline,
                                std::chrono::milliseconds(2000));
  TlsContext context;
  auto tls = TlsStream::Connect(context, std::move(tcp), "127.0.0.1", true, deadline);
  const std::string request = "GET / HTTP/1.1\r\n\r\n";
  tls->Write(reinterpret_cast<const uint8_t*>(request.data()), request.size());
  uint8_t data[4096];
  try {
    while (tls->Read(data, sizeof data) > 0) {
    }
    ADD_FAILURE() << "no read error";
  } catch (const Error& error) {
    EXPECT_EQ(error.kind(), kind::kTlsRead);
  }
  try {
    tls->Write(reinterpret_cast<const uint8_t*>(request.data()), request.size());
    ADD_FAILURE() << "no write error";
  } catch (const Error& error) {
    EXPECT_EQ(error.kind(), kind::kTlsWrite);
    EXPECT_EQ(error.message().rfind("TLS write failed: ", 0), 0u) << error.message();
  }
}

TEST_F(TlsTest, RefusesServersThatFailVerificationBeforeAnyRequest) {
  struct {
    const char* name;
    TestIdentity identity;
    std::string host;
    std::string message;
  } cases[] = {
      {"unknown authority", untrusted_->Issue("IP:127.0.0.1"), "127.0.0.1",
       "certificate verify failed: unable to get local issuer certificate"},
      {"other address", trusted_->Issue("IP:127.0.0.2,DNS:localhost"), "127.0.0.1",
       "certificate verify failed: IP address mismatch"},
      {"other name", trusted_->Issue("DNS:other.test,IP:127.0.0.1"), "localhost",
       "certificate verify failed: hostname mismatch"},
      {"name in the subject only", trusted_->Issue("", "localhost"), "localhost",
       "certificate verify failed: hostname mismatch"},
      {"address in the subject only", trusted_->Issue("", "127.0.0.1"), "127.0.0.1",
       "certificate verify failed: IP address mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server({{ScriptedReply{Answer("secret")}}}, Tls(c.identity));
    ResponseBuffer body;
    try {
      HttpClient().Get("https://" + c.host + ":" + std::to_string(server.port()) + "/", body,
                       kBound);
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_EQ(error.kind(), kind::kTls);
      EXPECT_EQ(error.message(), c.message);
    }
    EXPECT_EQ(body.size(), 0u);
    ASSERT_EQ(server.Received().size(), 1u);
    EXPECT_EQ(server.Received()[0], "");
  }
}

TEST_F(TlsTest, ReportsServersThatNeverCompleteTheHandshake) {
  ResponseBuffer body;
  ScriptedServer closing({});
  try {
    HttpClient().Get("https://127.0.0.1:" + std::to_string(closing.port()) + "/", body, kBound);
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(error.kind(), kind::kTls);
    EXPECT_EQ(error.message(), "TLS handshake failed: the server closed the connection");
  }

  // A server that takes the connection and never answers the handshake: the
  // handshake counts against the connect time.
  ScriptedServer silent({{ScriptedReply{"", false, true}}});
  HttpTimeouts timeouts{std::chrono::milliseconds(300), std::chrono::milliseconds(5000)};
  auto start = std::chrono::steady_clock::now();
  try {
    HttpClient(timeouts).Get("https://127.0.0.1:" + std::to_string(silent.port()) + "/", body,
                             kBound);
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(error.kind(), kind::kConnectTimeout);
    EXPECT_EQ(error.message(), "Connect timed out.");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

// Without SSL_CERT_FILE the store is the hashed directory (SSL_CERT_DIR, a
// ':'-separated list, or the system's), read by the issuer's hash; the bundle
// file is read only when no directory holds a hash link.
TEST_F(TlsTest, FindsAuthoritiesThroughAHashedDirectory) {
  TestAuthority authority("directory-only authority");
  std::filesystem::path hashed = *directory_ / "hashed";
  std::filesystem::path unhashed = *directory_ / "unhashed";
  std::filesystem::create_directories(hashed);
  std::filesystem::create_directories(unhashed);
  std::string link_name = HashLinkName(authority.cert_pem());
  ASSERT_FALSE(link_name.empty());
  std::ofstream(hashed / link_name) << authority.cert_pem();
  std::ofstream(unhashed / "authority.pem") << authority.cert_pem();

  struct {
    const char* name;
    std::string directories;
    std::string error;  // "" when the chain must verify
  } cases[] = {
      {"hash link", hashed.string(), ""},
      {"second of a list", (*directory_ / "missing").string() + ":" + hashed.string(), ""},
      {"no hash link", unhashed.string(),
       "certificate verify failed: unable to get local issuer certificate"},
  };
  ScopedVariable no_file("SSL_CERT_FILE", std::nullopt);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedVariable dir("SSL_CERT_DIR", c.directories);
    ScriptedServer server({{ScriptedReply{Answer("found")}}},
                          Tls(authority.Issue("IP:127.0.0.1")));
    ResponseBuffer body;
    try {
      HttpClient().Get(server.Url(), body, kBound);
      EXPECT_EQ(c.error, "");
      EXPECT_EQ(Contents(body), "found");
    } catch (const Error& error) {
      EXPECT_EQ(error.message(), c.error);
    }
  }
}

// The TLS library reads ahead: records that arrived together are held by it,
// not by the socket. They must still be handed out without a wait on the
// (by then empty) socket, which would run into the read time-out here.
TEST_F(TlsTest, HandsOutRecordsThatArrivedTogether) {
  const std::string octets = Answer("many small records");
  ScriptedReply reply{octets, false, true, std::chrono::milliseconds(1)};
  ScriptedServer server({{reply}}, Tls(trusted_->Issue("IP:127.0.0.1")));
  auto deadline = TcpStream::Clock::now() + std::chrono::seconds(5);
  auto tcp = TcpStream::Connect(*ParseDottedIPv4("127.0.0.1"), server.port(), deadline,
                                std::chrono::milliseconds(300));
  TlsContext context;
  auto tls = TlsStream::Connect(context, std::move(tcp), "127.0.0.1", true, deadline);
  const std::string request = "GET / HTTP/1.1\r\n\r\n";
  tls->Write(reinterpret_cast<const uint8_t*>(request.data()), request.size());
  // One record per octet, all sent well before the first read.
  std::this_thread::sleep_for(std::chrono::milliseconds(200) + octets.size() * reply.octet_interval);
  std::string got;
  uint8_t data[4096];
  while (got.size() < octets.size()) {
    size_t n = tls->Read(data, sizeof data);
    ASSERT_GT(n, 0u);
    got.append(reinterpret_cast<const char*>(data), n);
  }
  EXPECT_EQ(got, octets);
}

// Octets beyond an answer put the session out of step; with read-ahead they
// are still seen, and the next request goes on a new session.
TEST_F(TlsTest, OctetsAfterTheAnswerEndTheSession) {
  TestIdentity identity = trusted_->Issue("IP:127.0.0.1");
  ScriptedServer server(
      {{ScriptedReply{Answer("one") + "HTTP/1.1 200 OK\r\n"}}, {ScriptedReply{Answer("two")}}},
      Tls(identity));
  HttpClient client;
  ResponseBuffer body;
  EXPECT_EQ(client.Get(server.Url("/1"), body, kBound), 200);
  EXPECT_EQ(client.Get(server.Url("/2"), body, kBound), 200);
  EXPECT_EQ(Contents(body), "onetwo");
  EXPECT_EQ(server.connections_accepted(), 2);
}

}  // namespace
}  // namespace platform
