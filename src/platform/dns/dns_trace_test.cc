#include "platform/dns/dns_trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::dns {
namespace {

TEST(DnsTrace, ReplyLinesGiveCodeOutcomeRecordsAndTtls) {
  const std::vector<uint8_t> header_noerror = {0x12, 0x34, 0x81, 0x80};
  ReplyResult decoded;
  decoded.records = {
      {Section::kAnswer, "a.example.org", kTypeA, kClassIn, 300, {198, 51, 100, 1}, {}},
      {Section::kAnswer, "a.example.org", kTypeAaaa, kClassIn, 60,
       {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {}},
      {Section::kAuthority, "", 6, kClassIn, 7, {1, 2, 3}, {}},
  };
  EXPECT_EQ(ReplyTraceLines(header_noerror, decoded, std::chrono::milliseconds(4)),
            (std::vector<std::string>{
                "DNS reply after 4 ms: NOERROR, 3 record(s)",
                "DNS answer: a.example.org A 198.51.100.1 TTL 300",
                "DNS answer: a.example.org AAAA 2001:db8::1 TTL 60",
                "DNS authority: . SOA 3 octets of data TTL 7",
            }));

  const std::vector<uint8_t> header_nxdomain = {0x12, 0x34, 0x81, 0x83};
  ReplyResult refused;
  refused.error = "Der DNS-Server meldet einen Fehler im Abfragenamen";
  EXPECT_EQ(ReplyTraceLines(header_nxdomain, refused, std::chrono::milliseconds(1)),
            (std::vector<std::string>{"DNS reply after 1 ms: NXDOMAIN, Der DNS-Server meldet "
                                      "einen Fehler im Abfragenamen"}));

  ReplyResult none;
  none.error = kTimedOutMessage;
  EXPECT_EQ(ReplyTraceLines({}, none, std::chrono::milliseconds(5000)),
            (std::vector<std::string>{"DNS reply after 5000 ms: TimedOut"}));
}

}  // namespace
}  // namespace platform::dns
