#include "u_tools/dns_lookup.h"

#include <gtest/gtest.h>

#include "platform/dns/dns_message.h"
#include "platform/error.h"
#include "support/dns_packet_builder.h"
#include "support/fake_name_lookup.h"
#include "support/loopback_dns_server.h"

namespace u_tools {
namespace {

using platform::IpAddress;
using test_support::AaaaRecord;
using test_support::ARecord;
using test_support::DnsBytes;
using test_support::DnsPacketBuilder;

// The A record of `host_name` as the walk reads it: "0.0.0.0" for none.
std::string IPv4Of(DnsLookup& lookup, const std::string& host_name) {
  return lookup.Lookup(host_name, platform::dns::kTypeA).address;
}

// The AAAA record of `host_name`: canonical text, "::" for none.
std::string IPv6Of(DnsLookup& lookup, const std::string& host_name) {
  return lookup.Lookup(host_name, platform::dns::kTypeAaaa).address;
}

// Answers each host of the question with A 192.0.2.<n> and AAAA 2001:db8::<n>,
// n counting the queries; both in every reply, the AAAA record first.
test_support::DnsDatagram Answers() {
  auto count = std::make_shared<uint8_t>(0);
  return {false, [count](const DnsBytes& query) {
            ++*count;
            DnsPacketBuilder reply = DnsPacketBuilder::ReplyTo(query);
            // "host<digit>.", the digit at offset 12 + 1 + 4 of the query.
            std::string host = "host" + std::string(1, static_cast<char>(query[17])) + ".example.org";
            DnsBytes v6(16, 0);
            v6[0] = 0x20, v6[1] = 0x01, v6[2] = 0x0d, v6[3] = 0xb8, v6[15] = *count;
            return reply.Answer(AaaaRecord(host, v6))
                .Answer(ARecord(host, {192, 0, 2, *count}))
                .Build();
          }};
}

TEST(DnsLookupTest, ResolvesTheServersNameOnceForEveryLookupOfTheRun) {
  test_support::LoopbackDnsServer server({Answers()});
  test_support::FakeNameLookup names({{"dns.test", {IpAddress::V4(127, 0, 0, 1)}}});
  DnsLookup lookup("dns.test", server.port());
  EXPECT_EQ(IPv4Of(lookup, "host1.example.org"), "192.0.2.1");
  EXPECT_EQ(IPv6Of(lookup, "host1.example.org"), "2001:db8::2");
  EXPECT_EQ(IPv4Of(lookup, "host2.example.org"), "192.0.2.3");
  EXPECT_EQ(IPv6Of(lookup, "host3.example.org"), "2001:db8::4");
  server.Stop();
  EXPECT_EQ(names.names(), std::vector<std::string>{"dns.test"});
  ASSERT_EQ(server.queries().size(), 4u);
  const uint8_t types[] = {platform::dns::kTypeA, platform::dns::kTypeAaaa,
                           platform::dns::kTypeA, platform::dns::kTypeAaaa};
  for (size_t i = 0; i < 4; ++i) {
    const DnsBytes& query = server.queries()[i];
    EXPECT_EQ(query[query.size() - 3], types[i]) << "query " << i;
  }
}

TEST(DnsLookupTest, ResolvesNothingBeforeTheFirstLookup) {
  test_support::FakeNameLookup names({});
  DnsLookup lookup("dns.test");
  EXPECT_TRUE(names.names().empty());
}

TEST(DnsLookupTest, QuestionsSentAheadResolveAnUnknownServerOnceAndFailInTurn) {
  test_support::FakeNameLookup names({});
  DnsLookup lookup("dns.test");
  lookup.Plan({{"host1.example.org", platform::dns::kTypeA},
               {"host2.example.org", platform::dns::kTypeA},
               {"host3.example.org", platform::dns::kTypeA}});
  for (const char* host : {"host1.example.org", "host2.example.org", "host3.example.org"}) {
    EXPECT_THROW(IPv4Of(lookup, host), platform::Error) << host;
  }
  EXPECT_EQ(names.names(), std::vector<std::string>{"dns.test"});
}

TEST(DnsLookupTest, AFailedQuestionSentAheadRaisesOnlyWhenItsTurnComes) {
  test_support::LoopbackDnsServer server({Answers()});
  DnsLookup lookup("127.0.0.1", server.port());
  const std::string too_long(64, 'x');
  lookup.Plan({{"host1.example.org", platform::dns::kTypeA},
               {too_long + ".example.org", platform::dns::kTypeA},
               {"host3.example.org", platform::dns::kTypeA}});
  EXPECT_EQ(IPv4Of(lookup, "host1.example.org"), "192.0.2.1");
  try {
    IPv4Of(lookup, too_long + ".example.org");
    ADD_FAILURE() << "an over-long label was asked for";
  } catch (const platform::Error& error) {
    EXPECT_EQ(error.message(), platform::dns::kInvalidHostNameMessage);
  }
  server.Stop();
  // The question after the failed one was never sent.
  EXPECT_EQ(server.queries().size(), 1u);
}

}  // namespace
}  // namespace u_tools
