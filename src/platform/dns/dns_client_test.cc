#include "platform/dns/dns_client.h"

#include <gtest/gtest.h>

#include "platform/error.h"

namespace platform {
namespace {

TEST(DnsServerAddressTest, LocalhostInAnyCaseAndLiteralsNeedNoLookup) {
  struct Case {
    const char* server;
    IpAddress expected;
  } cases[] = {
      {"localhost", IpAddress::V4(127, 0, 0, 1)},
      {"LocalHost", IpAddress::V4(127, 0, 0, 1)},
      {"LOCALHOST", IpAddress::V4(127, 0, 0, 1)},
      {"192.0.2.53", IpAddress::V4(192, 0, 2, 53)},
      {"127.0.0.2", IpAddress::V4(127, 0, 0, 2)},
      {"2001:db8::53", *ParseIPv6("2001:db8::53")},
      {"[2001:db8::53]", *ParseIPv6("2001:db8::53")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    EXPECT_EQ(DnsServerAddress(c.server), c.expected);
  }
}

TEST(DnsServerAddressTest, UnresolvableServerIsHostNotFound) {
  // The empty name fails before any lookup is made.
  try {
    DnsServerAddress("");
    FAIL() << "no error raised";
  } catch (const Error& error) {
    EXPECT_EQ(error.kind(), kind::kSocketError);
    EXPECT_EQ(error.message(), "Socket-Fehler # 11001Host nicht gefunden.\r\n");
  }
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

TEST(DnsServerSettingTest, ReadsPlainAndTlsSettings) {
  struct Case {
    const char* text;
    bool tls;
    const char* host;
    uint16_t port;
  };
  const Case cases[] = {
      {"192.0.2.53", false, "192.0.2.53", 53},
      {"dns.example", false, "dns.example", 53},
      {"tls:x", false, "tls:x", 53},
      {"tls://dns.example", true, "dns.example", 853},
      {"TLS://dns.example:8853", true, "dns.example", 8853},
      {"tls://192.0.2.1:853/", true, "192.0.2.1", 853},
      {"tls://2001:db8::1", true, "2001:db8::1", 853},
      {"tls://[2001:db8::1]:5353", true, "2001:db8::1", 5353},
      {"tls://[::1]", true, "::1", 853},
  };
  for (const Case& c : cases) {
    DnsServerSetting setting = ParseDnsServerSetting(c.text);
    EXPECT_EQ(setting.tls, c.tls) << c.text;
    EXPECT_EQ(setting.host, c.host) << c.text;
    EXPECT_EQ(setting.port, c.port) << c.text;
  }
  for (const char* bad : {"tls://", "tls://:853", "tls://dns.example:", "tls://dns.example:0",
                          "tls://dns.example:65536", "tls://dns.example:8x", "tls://[::1",
                          "tls://[::1]x"}) {
    try {
      ParseDnsServerSetting(bad);
      ADD_FAILURE() << bad << " was taken";
    } catch (const Error& error) {
      EXPECT_EQ(error.kind(), kind::kDnsResolver) << bad;
    }
  }
}

}  // namespace
}  // namespace platform
