#include "platform/dns/dns_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "support/dns_packet_builder.h"

namespace platform::dns {
namespace {

using test_support::AaaaRecord;
using test_support::ARecord;
using test_support::CnameRecord;
using test_support::DnsPacketBuilder;
using test_support::DnsRr;
using test_support::SoaRecord;

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kId = 0x1234;  // 4660
constexpr char kHost[] = "host.example.org";

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A reply to the query for `question`, records still to be added.
DnsPacketBuilder ReplyFor(std::string_view question = kHost) {
  return DnsPacketBuilder().Id(kId).Question(question);
}

// What the lookup makes of a reply: the address text, or "error: <message>".
std::string Outcome(const Bytes& reply, std::string_view host_name = kHost) {
  ReplyResult decoded = DecodeReply(reply, kId);
  if (decoded.error) return "error: " + *decoded.error;
  AddressResult found = FindHostAddress(decoded.records, host_name);
  if (found.error) return "error: " + *found.error;
  return found.address;
}

const std::string kBadSize = std::string("error: ") + kBadPacketSizeMessage;

// --- Query -----------------------------------------------------------------

const Bytes kQueryHeader = {0xBE, 0xEF, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0};
const Bytes kQueryTail = {0, 1, 0, 1};  // QTYPE A, QCLASS IN

TEST(DnsQueryTest, EncodesTheNameAsLabelsWithAndWithoutTrailingDot) {
  Bytes expected = Concat({kQueryHeader,
                           {4, 'h', 'o', 's', 't', 7, 'e', 'x', 'a', 'm', 'p', 'l', 'e', 3, 'o',
                            'r', 'g', 0},
                           kQueryTail});
  for (std::string_view name : {"host.example.org", "host.example.org."}) {
    SCOPED_TRACE(name);
    QueryResult query = BuildQuery(0xBEEF, name);
    ASSERT_FALSE(query.error);
    EXPECT_EQ(query.bytes, expected);
  }
}

TEST(DnsQueryTest, AaaaQueryDiffersInItsTypeAlone) {
  QueryResult a = BuildQuery(0xBEEF, kHost);
  QueryResult aaaa = BuildQuery(0xBEEF, kHost, kTypeAaaa);
  ASSERT_FALSE(aaaa.error);
  Bytes expected = a.bytes;
  expected[expected.size() - 3] = 28;  // QTYPE AAAA, QCLASS IN
  EXPECT_EQ(aaaa.bytes, expected);
}

TEST(DnsQueryTest, EmptyNameAndLoneDotAskForTheRoot) {
  for (std::string_view name : {"", "."}) {
    SCOPED_TRACE(name);
    QueryResult query = BuildQuery(0xBEEF, name);
    ASSERT_FALSE(query.error);
    EXPECT_EQ(query.bytes, Concat({kQueryHeader, {0}, kQueryTail}));
  }
}

TEST(DnsQueryTest, LabelOctetsAndLetterCaseGoOutUnchanged) {
  QueryResult query = BuildQuery(0xBEEF, "\xC3\xA4X");  // "äX" in UTF-8
  ASSERT_FALSE(query.error);
  EXPECT_EQ(query.bytes, Concat({kQueryHeader, {3, 0xC3, 0xA4, 'X', 0}, kQueryTail}));
}

TEST(DnsQueryTest, RefusesNamesThatCannotBeEncoded) {
  const std::string label63(63, 'a');
  // 63 + 1 + 63 + 1 + 63 + 1 + 61 = 253 characters, 255 octets encoded.
  const std::string longest = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'a');
  struct Case {
    std::string name;
    bool valid;
  } cases[] = {
      {label63 + ".org", true},
      {std::string(64, 'a') + ".org", false},
      {"org." + std::string(64, 'a'), false},
      {"a..b", false},
      {".a", false},
      {"..", false},
      {"a..", false},
      {longest, true},
      {longest + ".", true},
      {longest + "a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QueryResult query = BuildQuery(1, c.name);
    if (c.valid) {
      EXPECT_FALSE(query.error);
      EXPECT_LE(query.bytes.size(), kHeaderSize + 255 + 4);
    } else {
      EXPECT_EQ(query.error, kInvalidHostNameMessage);
      EXPECT_TRUE(query.bytes.empty());
    }
  }
}

// --- Header checks ---------------------------------------------------------

TEST(DnsReplyTest, ShortRepliesAreTimedOutOrTooSmall) {
  Bytes full = ReplyFor().Answer(ARecord(kHost, {192, 0, 2, 7})).Build();
  for (size_t size = 0; size < kHeaderSize; ++size) {
    SCOPED_TRACE(size);
    Bytes prefix(full.begin(), full.begin() + static_cast<long>(size));
    EXPECT_EQ(Outcome(prefix), size < 5 ? "error: TimedOut"
                                        : "error: Empfangenes Paket ist zu klein. Weniger als "
                                          "12 Byte. 29");
  }
}

TEST(DnsReplyTest, WrongIdNamesTheQueryIdBeforeAnyRcode) {
  Bytes reply = ReplyFor().Id(kId + 1).Rcode(3).Answer(ARecord(kHost, {192, 0, 2, 7})).Build();
  EXPECT_EQ(Outcome(reply), "error: Ungültige Header-Id 4660");
}

TEST(DnsReplyTest, EveryRcodeHasItsMessage) {
  const std::string unknown = "Server gab einen unbekannten Fehler zurück";
  const std::string messages[16] = {
      "",
      "Der DNS-Server meldet einen Fehler im Abfrageformat",
      "Der DNS-Server meldet einen Fehler beim Abfrage-Server",
      "Der DNS-Server meldet einen Fehler im Abfragenamen",
      "Der DNS-Server meldet den Fehler, dass die Abfrage nicht implementiert ist",
      "Der DNS-Server meldet den Fehler, dass die Abfrage zurückgewiesen wurde",
      unknown, unknown, unknown, unknown, unknown, unknown, unknown, unknown, unknown, unknown,
  };
  for (unsigned rcode = 1; rcode < 16; ++rcode) {
    SCOPED_TRACE(rcode);
    Bytes reply = ReplyFor().Rcode(rcode).Answer(ARecord(kHost, {192, 0, 2, 7})).Build();
    EXPECT_EQ(Outcome(reply), "error: " + messages[rcode]);
  }
}

TEST(DnsReplyTest, ReplyWithoutRecordsIsRefused) {
  EXPECT_EQ(Outcome(ReplyFor().Build()), kBadSize);
  // Counts that promise records, but the reply ends after its header.
  Bytes header_only = ReplyFor().Answer(ARecord(kHost, {192, 0, 2, 7})).Build();
  header_only.resize(kHeaderSize);
  EXPECT_EQ(Outcome(header_only), kBadSize);
}

// --- The address walk ------------------------------------------------------

TEST(DnsReplyTest, FindsTheFirstMatchingARecord) {
  struct Case {
    const char* name;
    Bytes reply;
    std::string host;
    std::string expected;
  } cases[] = {
      {"one A record", ReplyFor().Answer(ARecord(kHost, {192, 0, 2, 7})).Build(), kHost,
       "192.0.2.7"},
      {"owner differs in letter case",
       ReplyFor().Answer(ARecord("HOST.Example.ORG", {192, 0, 2, 7})).Build(), kHost,
       "192.0.2.7"},
      {"compressed owner", ReplyFor().Compress().Answer(ARecord(kHost, {10, 0, 0, 1})).Build(),
       kHost, "10.0.0.1"},
      {"several A records",
       ReplyFor()
           .Answer(ARecord(kHost, {198, 51, 100, 1}))
           .Answer(ARecord(kHost, {198, 51, 100, 2}))
           .Build(),
       kHost, "198.51.100.1"},
      {"A of another owner first",
       ReplyFor()
           .Answer(ARecord("other.example.org", {1, 1, 1, 1}))
           .Answer(ARecord(kHost, {2, 2, 2, 2}))
           .Build(),
       kHost, "2.2.2.2"},
      {"alias: CNAME then the target's A",
       ReplyFor()
           .Answer(CnameRecord(kHost, "target.example.net"))
           .Answer(ARecord("target.example.net", {203, 0, 113, 9}))
           .Build(),
       kHost, "0.0.0.0"},
      {"no A record: SOA in authority",
       ReplyFor().Authority(SoaRecord("example.org")).Build(), kHost, "0.0.0.0"},
      {"A only in additional",
       ReplyFor()
           .Authority(SoaRecord("example.org"))
           .Additional(ARecord(kHost, {203, 0, 113, 5}))
           .Build(),
       kHost, "203.0.113.5"},
      {"answer before additional",
       ReplyFor()
           .Answer(ARecord(kHost, {1, 2, 3, 4}))
           .Additional(ARecord(kHost, {5, 6, 7, 8}))
           .Build(),
       kHost, "1.2.3.4"},
      {"trailing dot in the host name matches no owner",
       ReplyFor().Answer(ARecord(kHost, {192, 0, 2, 7})).Build(), "host.example.org.",
       "0.0.0.0"},
      {"root name", DnsPacketBuilder().Id(kId).Question("").Answer(ARecord("", {9, 9, 9, 9})).Build(),
       "", "9.9.9.9"},
      {"empty A data", ReplyFor().Answer(ARecord(kHost, {})).Build(), kHost, ""},
      {"A data longer than four octets",
       ReplyFor().Answer(ARecord(kHost, {192, 0, 2, 7, 99})).Build(), kHost, "192.0.2.7"},
      {"A data of three octets", ReplyFor().Answer(ARecord(kHost, {192, 0, 2})).Build(), kHost,
       kBadSize},
      {"short A data of another owner is passed over",
       ReplyFor()
           .Answer(ARecord("other.example.org", {1}))
           .Answer(ARecord(kHost, {4, 3, 2, 1}))
           .Build(),
       kHost, "4.3.2.1"},
      {"truncated flag set: decoded all the same",
       ReplyFor().Flags(0x8380).Answer(ARecord(kHost, {192, 0, 2, 7})).Build(), kHost,
       "192.0.2.7"},
      {"no question section",
       DnsPacketBuilder().Id(kId).Answer(ARecord(kHost, {192, 0, 2, 7})).Build(), kHost,
       "192.0.2.7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Outcome(c.reply, c.host), c.expected);
  }
}

// The A walk's rules for AAAA records: "::" where the A walk gives "0.0.0.0",
// and sixteen octets of data or none.
TEST(DnsReplyTest, FindsTheFirstMatchingAaaaRecord) {
  const Bytes v6_1 = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const Bytes v6_2 = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
  struct Case {
    const char* name;
    Bytes reply;
    std::string expected;
  } cases[] = {
      {"one AAAA record", ReplyFor().Answer(AaaaRecord(kHost, v6_1)).Build(), "2001:db8::1"},
      {"owner differs in letter case",
       ReplyFor().Answer(AaaaRecord("HOST.Example.ORG", v6_1)).Build(), "2001:db8::1"},
      {"compressed owner", ReplyFor().Compress().Answer(AaaaRecord(kHost, v6_1)).Build(),
       "2001:db8::1"},
      {"several AAAA records",
       ReplyFor().Answer(AaaaRecord(kHost, v6_2)).Answer(AaaaRecord(kHost, v6_1)).Build(),
       "2001:db8::2"},
      {"AAAA of another owner first",
       ReplyFor()
           .Answer(AaaaRecord("other.example.org", v6_1))
           .Answer(AaaaRecord(kHost, v6_2))
           .Build(),
       "2001:db8::2"},
      {"an A record of the host is passed over",
       ReplyFor().Answer(ARecord(kHost, {192, 0, 2, 7})).Answer(AaaaRecord(kHost, v6_1)).Build(),
       "2001:db8::1"},
      {"a 16-octet A record is no AAAA record", ReplyFor().Answer(ARecord(kHost, v6_1)).Build(),
       "::"},
      {"alias: CNAME then the target's AAAA",
       ReplyFor()
           .Answer(CnameRecord(kHost, "target.example.net"))
           .Answer(AaaaRecord("target.example.net", v6_1))
           .Build(),
       "::"},
      {"no AAAA record: SOA in authority", ReplyFor().Authority(SoaRecord("example.org")).Build(),
       "::"},
      {"AAAA only in additional",
       ReplyFor().Authority(SoaRecord("example.org")).Additional(AaaaRecord(kHost, v6_2)).Build(),
       "2001:db8::2"},
      {"empty AAAA data", ReplyFor().Answer(AaaaRecord(kHost, {})).Build(), ""},
      {"AAAA data of four octets", ReplyFor().Answer(AaaaRecord(kHost, {192, 0, 2, 7})).Build(),
       kBadSize},
      {"AAAA data of seventeen octets",
       ReplyFor().Answer(AaaaRecord(kHost, Concat({v6_1, {0}}))).Build(), kBadSize},
      {"short AAAA data of another owner is passed over",
       ReplyFor()
           .Answer(AaaaRecord("other.example.org", {1}))
           .Answer(AaaaRecord(kHost, v6_1))
           .Build(),
       "2001:db8::1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplyResult decoded = DecodeReply(c.reply, kId);
    ASSERT_FALSE(decoded.error);
    AddressResult found = FindHostIPv6Address(decoded.records, kHost);
    EXPECT_EQ(found.error ? "error: " + *found.error : found.address, c.expected);
  }
  // An A walk passes AAAA records over, whatever their length.
  EXPECT_EQ(Outcome(ReplyFor().Answer(AaaaRecord(kHost, {192, 0, 2, 7})).Build()), "0.0.0.0");
}

TEST(DnsReplyTest, DecodesAllThreeSectionsInOrder) {
  DnsRr ns_record{"example.org", 2, 1, 86400, test_support::EncodeDnsName("ns1.example.org")};
  DnsRr chaos_record{"glue.example.org", 1, 3, 7, {127, 0, 0, 1}};
  Bytes reply = ReplyFor()
                    .Compress()
                    .Answer(ARecord(kHost, {192, 0, 2, 7}))
                    .Authority(ns_record)
                    .Additional(chaos_record)
                    .Build();
  ReplyResult decoded = DecodeReply(reply, kId);
  ASSERT_FALSE(decoded.error) << *decoded.error;
  ASSERT_EQ(decoded.records.size(), 3u);
  const Record& answer = decoded.records[0];
  EXPECT_EQ(answer.section, Section::kAnswer);
  EXPECT_EQ(answer.owner, kHost);
  EXPECT_EQ(answer.type, kTypeA);
  EXPECT_EQ(answer.record_class, kClassIn);
  EXPECT_EQ(answer.ttl, 300u);
  EXPECT_EQ(answer.data, (Bytes{192, 0, 2, 7}));
  EXPECT_EQ(decoded.records[1].section, Section::kAuthority);
  EXPECT_EQ(decoded.records[1].owner, "example.org");
  EXPECT_EQ(decoded.records[1].data, ns_record.data);
  EXPECT_EQ(decoded.records[2].section, Section::kAdditional);
  EXPECT_EQ(decoded.records[2].owner, "glue.example.org");
  EXPECT_EQ(decoded.records[2].record_class, 3);
  EXPECT_EQ(decoded.records[2].ttl, 7u);
}

// Owner names built by hand: one answer record of type A with empty data.
Bytes ReplyWithOwner(const Bytes& owner) {
  return Concat({{0x12, 0x34, 0x81, 0x80, 0, 0, 0, 1, 0, 0, 0, 0},
                 owner,
                 {0, 1, 0, 1, 0, 0, 0, 0, 0, 0}});
}

TEST(DnsReplyTest, OwnerLabelsAreJoinedAsReceived) {
  struct Case {
    const char* name;
    Bytes owner;
    std::string expected;
  } cases[] = {
      {"root", {0}, ""},
      {"dot inside a label", {3, 'a', '.', 'b', 1, 'c', 0}, "a.b.c"},
      {"non-ASCII octets", {2, 0xC3, 0xA4, 2, 'D', 'e', 0}, "\xC3\xA4.De"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplyResult decoded = DecodeReply(ReplyWithOwner(c.owner), kId);
    ASSERT_FALSE(decoded.error) << *decoded.error;
    ASSERT_EQ(decoded.records.size(), 1u);
    EXPECT_EQ(decoded.records[0].owner, c.expected);
  }
}

// --- Malformed replies -----------------------------------------------------

// A reply whose first record carries `chain` in its data: the label "a" at
// offset 23, then `pointers` compression pointers each pointing at the one
// before (the first at the label). The second record's owner points at the
// last of them, so expanding it takes pointers + 1 jumps.
Bytes PointerChainReply(size_t pointers) {
  Bytes chain = {1, 'a', 0};
  for (size_t i = 0; i < pointers; ++i) {
    size_t target = i == 0 ? 23 : 26 + 2 * (i - 1);
    chain.push_back(static_cast<uint8_t>(0xC0 | (target >> 8)));
    chain.push_back(static_cast<uint8_t>(target & 0xFF));
  }
  size_t last = 26 + 2 * (pointers - 1);
  Bytes reply = DnsPacketBuilder().Id(kId).Answer({"", 99, 1, 0, chain}).Build();
  Bytes second = {static_cast<uint8_t>(0xC0 | (last >> 8)), static_cast<uint8_t>(last & 0xFF),
                  0, 1, 0, 1, 0, 0, 0, 0, 0, 4, 1, 2, 3, 4};
  reply[7] = 2;  // ANCOUNT
  return Concat({reply, second});
}

TEST(DnsReplyTest, PointerJumpsAreCapped) {
  EXPECT_EQ(Outcome(PointerChainReply(127), "a"), "1.2.3.4");  // 128 jumps
  EXPECT_EQ(Outcome(PointerChainReply(128), "a"), kBadSize);   // 129 jumps
}

TEST(DnsReplyTest, MalformedRepliesAreRefusedWithoutReadingOutside) {
  Bytes four_labels_63;  // 4 * 64 + 1 = 257 octets encoded
  for (int i = 0; i < 4; ++i) four_labels_63 = Concat({four_labels_63, {63}, Bytes(63, 'x')});
  Bytes longest_owner;  // 3 * 64 + 62 + 1 = 255 octets encoded
  for (int i = 0; i < 3; ++i) longest_owner = Concat({longest_owner, {63}, Bytes(63, 'x')});
  longest_owner = Concat({longest_owner, {61}, Bytes(61, 'x'), {0}});
  four_labels_63.push_back(0);

  Bytes valid = ReplyFor().Answer(ARecord(kHost, {192, 0, 2, 7})).Build();
  const size_t answer_start = valid.size() - (18 + 10 + 4);
  Bytes more_answers = valid;
  more_answers[7] = 3;  // ANCOUNT 3, one record present
  Bytes more_questions = valid;
  more_questions[5] = 2;  // QDCOUNT 2, one question present
  Bytes long_data = valid;
  long_data[long_data.size() - 5] = 5;  // RDLENGTH 5, four octets present

  struct Case {
    const char* name;
    Bytes reply;
    std::string expected;
  } cases[] = {
      {"pointer to itself", ReplyWithOwner({0xC0, 12}), kBadSize},
      {"pointer back into its own labels", ReplyWithOwner({1, 'a', 0xC0, 12}), kBadSize},
      {"pointer loop over two names",
       Concat({{0x12, 0x34, 0x81, 0x80, 0, 1, 0, 1, 0, 0, 0, 0},
               {1, 'a', 0xC0, 20, 0, 1, 0, 1},
               {1, 'b', 0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0}}),
       kBadSize},
      {"forward pointer",
       Concat({{0x12, 0x34, 0x81, 0x80, 0, 0, 0, 2, 0, 0, 0, 0},
               {0xC0, 24, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0},
               {1, 'a', 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0}}),
       kBadSize},
      {"pointer past the end", ReplyWithOwner({0xC3, 0xFF}), kBadSize},
      {"pointer cut in half", Concat({{0x12, 0x34, 0x81, 0x80, 0, 0, 0, 1, 0, 0, 0, 0}, {0xC0}}),
       kBadSize},
      {"extended label type", ReplyWithOwner({0x41, 'a', 0}), kBadSize},
      {"reserved label type", ReplyWithOwner({0x81, 'a', 0}), kBadSize},
      {"name over 255 octets", ReplyWithOwner(four_labels_63), kBadSize},
      {"name of 255 octets", ReplyWithOwner(longest_owner), ""},
      {"label past the end", Bytes(valid.begin(), valid.begin() + answer_start + 7), kBadSize},
      {"record header past the end",
       Bytes(valid.begin(), valid.begin() + answer_start + 18 + 3), kBadSize},
      {"record data past the end", long_data, kBadSize},
      {"question past the end", Bytes(valid.begin(), valid.begin() + 20), kBadSize},
      {"more answers counted than present", more_answers, kBadSize},
      {"more questions counted than present", more_questions, kBadSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An exact-size copy, so that a read past the end shows under a sanitizer.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[c.reply.size()]);
    std::copy(c.reply.begin(), c.reply.end(), exact.get());
    ReplyResult decoded = DecodeReply({exact.get(), c.reply.size()}, kId);
    if (c.expected.empty()) {
      EXPECT_FALSE(decoded.error);
    } else {
      EXPECT_EQ("error: " + decoded.error.value_or("(none)"), c.expected);
    }
  }
}


// --- Aliases -----------------------------------------------------------------

// The records of `reply` decoded for kId.
std::vector<Record> Records(const Bytes& reply) {
  ReplyResult decoded = DecodeReply(reply, kId);
  EXPECT_FALSE(decoded.error) << *decoded.error;
  return decoded.records;
}

TEST(DnsAliasTest, TargetsOfCnameAndNsRecordsAreExpandedAlsoThroughPointers) {
  // The CNAME's data is "www" and a pointer to the question's "example.org"
  // (offset 12 + 5: behind the length octet and "host").
  Bytes compressed_target = {3, 'w', 'w', 'w', 0xC0, 17};
  Bytes reply = ReplyFor()
                    .Answer({kHost, kTypeCname, 1, 60, compressed_target})
                    .Authority(test_support::NsRecord("example.org", "ns1.example.net"))
                    .Answer({kHost, kTypeCname, 1, 60, {3, 'w', 'w'}})  // runs past its data
                    .Build();
  std::vector<Record> records = Records(reply);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].target, "www.example.org");
  EXPECT_EQ(records[1].target, "");
  EXPECT_EQ(records[2].target, "ns1.example.net");
}

// A chain of `steps` aliases host -> a1 -> a2 ... and, when `address`, an A
// record at its end.
DnsPacketBuilder Chain(size_t steps, bool address, size_t from = 0) {
  DnsPacketBuilder reply = ReplyFor();
  std::string name = from == 0 ? kHost : "a" + std::to_string(from) + ".example.net";
  for (size_t i = from + 1; i <= steps; ++i) {
    std::string target = "a" + std::to_string(i) + ".example.net";
    reply.Answer(CnameRecord(name, target));
    name = target;
  }
  if (address) reply.Answer(ARecord(name, {198, 51, 100, 9}));
  return reply;
}

TEST(DnsAliasTest, FollowsAChainWithinOneReplyUpToItsLimit) {
  struct Case {
    const char* what;
    Bytes reply;
    const char* name;  // where the walk ends
    bool has_record;
    bool dead_end;
  };
  const Case cases[] = {
      {"plain record", ReplyFor().Answer(ARecord(kHost, {1, 2, 3, 4})).Build(), kHost, true,
       false},
      {"own record wins over an alias",
       ReplyFor().Answer(CnameRecord(kHost, "x.example.net")).Answer(ARecord(kHost, {1, 2, 3, 4}))
           .Build(),
       kHost, true, false},
      {"one step", Chain(1, true).Build(), "a1.example.net", true, false},
      {"eight steps", Chain(8, true).Build(), "a8.example.net", true, false},
      {"nine steps", Chain(9, true).Build(), "a8.example.net", false, true},
      {"chain without its end", Chain(3, false).Build(), "a3.example.net", false, false},
      {"loop",
       ReplyFor().Answer(CnameRecord(kHost, "x.example.net"))
           .Answer(CnameRecord("x.example.net", "HOST.example.org")).Build(),
       "x.example.net", false, true},
      {"alias to itself", ReplyFor().Answer(CnameRecord(kHost, kHost)).Build(), kHost, false, true},
      {"no record, no alias", ReplyFor().Answer(ARecord("other.example.org", {1, 2, 3, 4})).Build(),
       kHost, false, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names{kHost};
    AliasWalk walk = FollowAliases(Records(c.reply), kTypeA, names);
    EXPECT_EQ(walk.name, c.name) << c.what;
    EXPECT_EQ(walk.has_record, c.has_record) << c.what;
    EXPECT_EQ(walk.dead_end, c.dead_end) << c.what;
  }
}

TEST(DnsAliasTest, StepsAndNamesCountAcrossReplies) {
  // Five steps in a first reply, then the rest asked for: three more end at
  // the address, four more are one too many.
  std::vector<std::string> names{kHost};
  FollowAliases(Records(Chain(5, false).Build()), kTypeA, names);
  ASSERT_EQ(names.size(), 6u);
  std::vector<std::string> eight = names, nine = names;
  EXPECT_TRUE(FollowAliases(Records(Chain(8, true, 5).Build()), kTypeA, eight).has_record);
  EXPECT_TRUE(FollowAliases(Records(Chain(9, true, 5).Build()), kTypeA, nine).dead_end);
  // A later reply leading back to a name of the first is a loop.
  std::vector<std::string> again = names;
  Bytes back = ReplyFor().Answer(CnameRecord("a5.example.net", "a2.example.net")).Build();
  EXPECT_TRUE(FollowAliases(Records(back), kTypeA, again).dead_end);
}

TEST(DnsReplyTest, TruncationAndRcodeAreReadFromTheHeaderAlone) {
  Bytes truncated = DnsPacketBuilder().Id(kId).Flags(0x8380).Question(kHost).Build();
  EXPECT_TRUE(IsTruncatedReply(truncated, kId));
  EXPECT_FALSE(IsTruncatedReply(truncated, kId + 1));
  EXPECT_FALSE(IsTruncatedReply(ReplyFor().Build(), kId));
  EXPECT_FALSE(IsTruncatedReply(Bytes(truncated.begin(), truncated.begin() + 11), kId));
  EXPECT_EQ(ReplyRcode(ReplyFor().Rcode(3).Build()), 3u);
  ReplyResult authoritative =
      DecodeReply(ReplyFor().Flags(0x8580).Answer(ARecord(kHost, {1, 2, 3, 4})).Build(), kId);
  EXPECT_EQ(authoritative.flags & kFlagAuthoritative, kFlagAuthoritative);
}

TEST(DnsQueryTest, QuestionToAZoneServerAsksForNoRecursion) {
  Bytes query = BuildQuery(0xBEEF, "example.org", kTypeSoa, kNoRecursionFlags).bytes;
  EXPECT_EQ(Bytes(query.begin(), query.begin() + 4), (Bytes{0xBE, 0xEF, 0, 0}));
  EXPECT_EQ(Bytes(query.end() - 4, query.end()), (Bytes{0, 6, 0, 1}));
}

}  // namespace
}  // namespace platform::dns
