// The DNS client against a UDP server of its own on loopback, ephemeral port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "platform/dns/dns_client.h"
#include "platform/error.h"
#include "support/dns_packet_builder.h"
#include "support/loopback_dns_server.h"

namespace platform {
namespace {

using test_support::ARecord;
using test_support::DnsPacketBuilder;
using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;

constexpr char kHost[] = "host.example.org";

// A loopback UDP socket bound to 127.0.0.1 and an ephemeral port.
class BoundSocket {
 public:
  BoundSocket() : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
    EXPECT_GE(fd_, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    EXPECT_EQ(getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
  }
  ~BoundSocket() { close(fd_); }
  BoundSocket(const BoundSocket&) = delete;
  BoundSocket& operator=(const BoundSocket&) = delete;

  int fd() const { return fd_; }
  uint16_t port() const { return port_; }

 private:
  int fd_;
  uint16_t port_ = 0;
};

using Datagram = test_support::DnsDatagram;
using test_support::LoopbackDnsServer;

Datagram Reply(std::vector<uint8_t> address, bool from_other_socket = false) {
  return {from_other_socket, [address](const Bytes& query) {
            return DnsPacketBuilder::ReplyTo(query).Answer(ARecord(kHost, address)).Build();
          }};
}

// "kind: message", or the A data of every record joined by " ".
std::string Outcome(const std::string& server, uint16_t port, milliseconds wait,
                    const std::string& host_name = kHost) {
  try {
    std::string text;
    DnsClient client(server, port, "", wait);
    for (const dns::Record& record : client.Ask(host_name, dns::kTypeA).records) {
      if (!text.empty()) text += ' ';
      for (size_t i = 0; i < record.data.size(); ++i) {
        text += (i ? "." : "") + std::to_string(record.data[i]);
      }
    }
    return text;
  } catch (const Error& error) {
    return error.kind() + ": " + error.message();
  }
}

TEST(DnsClientTest, ExchangesOneQueryAndReplyWithTheServer) {
  struct Case {
    const char* name;
    const char* server;
    std::vector<Datagram> script;
    std::string expected;
  } cases[] = {
      {"a reply", "127.0.0.1", {Reply({192, 0, 2, 7})}, "192.0.2.7"},
      {"localhost in capitals", "LOCALHOST", {Reply({192, 0, 2, 8})}, "192.0.2.8"},
      // A datagram from another port, with the query's ID and all, is not
      // the reply; the one from the server still is.
      {"stray datagram first", "127.0.0.1",
       {Reply({6, 6, 6, 6}, /*from_other_socket=*/true), Reply({192, 0, 2, 9})}, "192.0.2.9"},
      {"refusal", "127.0.0.1",
       {{false,
         [](const Bytes& query) { return DnsPacketBuilder::ReplyTo(query).Rcode(5).Build(); }}},
       "EIdDnsResolverError: Der DNS-Server meldet den Fehler, dass die Abfrage "
       "zurückgewiesen wurde"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackDnsServer server(std::move(c.script));
    EXPECT_EQ(Outcome(c.server, server.port(), milliseconds(3000)), c.expected);
    server.Stop();
    // On the wire: a random ID, then exactly the query that the codec builds.
    dns::QueryResult expected = dns::BuildQuery(0, kHost);
    ASSERT_EQ(server.query().size(), expected.bytes.size());
    EXPECT_TRUE(std::equal(expected.bytes.begin() + 2, expected.bytes.end(),
                           server.query().begin() + 2));
  }
}

TEST(DnsClientTest, AsksAnIPv6ServerForAaaaRecords) {
  const Bytes v6 = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x53};
  for (const char* setting : {"::1", "[::1]"}) {
    SCOPED_TRACE(setting);
    LoopbackDnsServer server({{false,
                               [&v6](const Bytes& query) {
                                 return DnsPacketBuilder::ReplyTo(query)
                                     .Answer(test_support::AaaaRecord(kHost, v6))
                                     .Build();
                               }}},
                             "::1");
    if (!server.listening()) GTEST_SKIP() << "no IPv6 loopback address (::1) here";
    DnsClient client(setting, server.port(), "", milliseconds(3000));
    std::vector<dns::Record> records = client.Ask(kHost, dns::kTypeAaaa).records;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].data, v6);
    server.Stop();
    dns::QueryResult expected = dns::BuildQuery(0, kHost, dns::kTypeAaaa);
    ASSERT_EQ(server.query().size(), expected.bytes.size());
    EXPECT_TRUE(std::equal(expected.bytes.begin() + 2, expected.bytes.end(),
                           server.query().begin() + 2));
  }
}

TEST(DnsClientTest, SilentServerTimesOutAfterTheWait) {
  LoopbackDnsServer server({});
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Outcome("127.0.0.1", server.port(), milliseconds(300)),
            "EIdDnsResolverError: TimedOut");
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, milliseconds(300));
  EXPECT_LT(took, milliseconds(2000));
  server.Stop();
  EXPECT_FALSE(server.query().empty());
}

TEST(DnsClientTest, ClosedPortIsASocketError) {
  uint16_t closed_port = BoundSocket().port();  // bound, read back, closed again
  EXPECT_EQ(Outcome("127.0.0.1", closed_port, milliseconds(2000)),
            "EIdSocketError: Socket-Fehler # " + std::to_string(ECONNREFUSED) +
                std::strerror(ECONNREFUSED) + "\r\n");
}

TEST(DnsClientTest, InvalidHostNameSendsNothing) {
  LoopbackDnsServer server({Reply({192, 0, 2, 7})});
  EXPECT_EQ(Outcome("127.0.0.1", server.port(), milliseconds(300), "a..b"),
            "EIdDnsResolverError: Ungültiger Hostname");
  server.Stop();
  EXPECT_TRUE(server.query().empty());
}

}  // namespace
}  // namespace platform
