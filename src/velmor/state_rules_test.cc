#include "velmor/state_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "velmor/state_store.h"

namespace velmor {
namespace {

using u_tools::UpdateStatus;

constexpr int64_t kThen = 1797789900;  // when the record was made
constexpr char kPublic[] = "203.0.113.7";
constexpr char kOther[] = "203.0.113.8";

HostRecord After(UpdateStatus status, const std::string& sent_ipv4 = kPublic) {
  return RecordOfAnswer(status, sent_ipv4, "", kThen);
}

TEST(StateRules, RecordsOfAnswers) {
  struct Case {
    UpdateStatus status;
    const char* word;
    HostRule rule;
    int64_t end;
  };
  const Case cases[] = {
      {UpdateStatus::kGood, "good", HostRule::kNone, 0},
      {UpdateStatus::kUnrecognised, "unrecognised", HostRule::kNone, 0},
      {UpdateStatus::kNoChange, "nochg", HostRule::kNoRepeat, 0},
      {UpdateStatus::kBadAuth, "badauth", HostRule::kHold, 0},
      {UpdateStatus::kNotDonator, "!donator", HostRule::kHold, 0},
      {UpdateStatus::kNotFqdn, "notfqdn", HostRule::kHold, 0},
      {UpdateStatus::kNoHost, "nohost", HostRule::kHold, 0},
      {UpdateStatus::kNumHost, "numhost", HostRule::kHold, 0},
      {UpdateStatus::kAbuse, "abuse", HostRule::kHold, 0},
      {UpdateStatus::kBadAgent, "badagent", HostRule::kHold, 0},
      {UpdateStatus::kDnsError, "dnserr", HostRule::kBackOff, kThen + 30 * 60},
      {UpdateStatus::kServerError, "911", HostRule::kBackOff, kThen + 30 * 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const HostRecord record = After(c.status);
    EXPECT_EQ(record.answer, c.word);
    EXPECT_EQ(record.rule, c.rule);
    EXPECT_EQ(record.rule_end, c.end);
    EXPECT_EQ(record.time, kThen);
    EXPECT_EQ(StatusOfWord(c.word), std::optional<UpdateStatus>(c.status));
  }
  EXPECT_EQ(StatusOfWord(kCurrentAnswer), std::nullopt);
}

TEST(StateRules, Decisions) {
  HostRecord seen;
  seen.time = kThen;
  seen.answer = kCurrentAnswer;
  const HostRecord good = After(UpdateStatus::kGood);
  const HostRecord held = After(UpdateStatus::kBadAuth);
  const HostRecord backed_off = After(UpdateStatus::kServerError);
  const HostRecord nochg = After(UpdateStatus::kNoChange);
  // Made with a clock two years ahead, then corrected.
  constexpr int64_t kTwoYears = 2 * 365 * 86400;
  HostRecord future_911 = backed_off;
  future_911.time += kTwoYears;
  future_911.rule_end += kTwoYears;
  HostRecord future_nochg = nochg;
  future_nochg.time += kTwoYears;
  HostRecord future_held = held;
  future_held.time += kTwoYears;
  HostRecord future_good = good;
  future_good.time += kTwoYears;
  // A back-off whose end lies beyond its length (an edited or damaged file).
  HostRecord long_911 = backed_off;
  long_911.rule_end = kThen + kTwoYears;
  HostRecord badagent = After(UpdateStatus::kBadAgent);
  badagent.agent = AgentId("velmor/1.0 admin@example.org");
  const HostRecord badagent_unnamed = After(UpdateStatus::kBadAgent);
  struct Case {
    const char* name;
    const HostRecord* record;
    bool current;
    bool force;
    const char* public_ipv4;
    int64_t seconds_later;
    int32_t refresh_days;
    HostAction action;
    const char* user_agent = "velmor/1.0 admin@example.org";
  };
  const Case cases[] = {
      {"no record, differs", nullptr, false, false, kPublic, 0, 0, HostAction::kSend},
      {"no record, current", nullptr, true, false, kPublic, 0, 0, HostAction::kCurrent},
      {"no record, current, refresh on", nullptr, true, false, kPublic, 0, 1,
       HostAction::kFirstSeenCurrent},
      {"good, differs", &good, false, false, kPublic, 60, 0, HostAction::kSend},
      {"held, differs", &held, false, false, kPublic, 400 * 86400, 0, HostAction::kHeld},
      {"held, current", &held, true, false, kPublic, 60, 5, HostAction::kCurrent},
      {"held, forced", &held, false, true, kPublic, 60, 0, HostAction::kSend},
      {"911, within 30 min", &backed_off, false, false, kPublic, 30 * 60 - 1, 0,
       HostAction::kBackedOff},
      {"911, after 30 min", &backed_off, false, false, kPublic, 30 * 60, 0, HostAction::kSend},
      {"911, forced", &backed_off, false, true, kPublic, 60, 0, HostAction::kSend},
      {"911, current", &backed_off, true, false, kPublic, 60, 0, HostAction::kCurrent},
      {"nochg, same address", &nochg, false, false, kPublic, 86400 - 1, 0,
       HostAction::kNoRepeat},
      {"nochg, another address", &nochg, false, false, kOther, 60, 0, HostAction::kSend},
      {"nochg, a year later", &nochg, false, false, kPublic, 365 * 86400, 0,
       HostAction::kNoRepeat},
      {"nochg, forced", &nochg, false, true, kPublic, 60, 0, HostAction::kSend},
      {"good, current, refresh due", &good, true, false, kPublic, 86400, 1,
       HostAction::kRefresh},
      {"good, current, refresh not due", &good, true, false, kPublic, 86400 - 1, 1,
       HostAction::kCurrent},
      {"seen current, refresh due", &seen, true, false, kPublic, 2 * 86400, 2,
       HostAction::kRefresh},
      {"good, current, refresh off", &good, true, false, kPublic, 400 * 86400, 0,
       HostAction::kCurrent},
      {"911 running, current, refresh due", &backed_off, true, false, kPublic, 60, 1,
       HostAction::kCurrent},
      {"911 from the future", &future_911, false, false, kPublic, 60, 0, HostAction::kSend},
      {"nochg from the future", &future_nochg, false, false, kPublic, 60, 0, HostAction::kSend},
      {"hold from the future", &future_held, false, false, kPublic, 60, 0, HostAction::kHeld},
      {"good from the future, refresh", &future_good, true, false, kPublic, 60, 30,
       HostAction::kRefresh},
      {"911 ending in two years, after a day", &long_911, false, false, kPublic, 86400, 0,
       HostAction::kSend},
      {"badagent, same agent", &badagent, false, false, kPublic, 60, 0, HostAction::kHeld},
      {"badagent, another agent", &badagent, false, false, kPublic, 60, 0, HostAction::kSend,
       "velmor/1.1 admin@example.org"},
      {"badagent, agent unknown", &badagent_unnamed, false, false, kPublic, 60, 0,
       HostAction::kHeld, "velmor/1.1 admin@example.org"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string agent = AgentId(c.user_agent);
    HostFacts facts;
    facts.current = c.current;
    facts.force = c.force;
    facts.sent_ipv4 = c.public_ipv4;
    facts.dns_ipv4 = kOther;
    facts.agent = agent;
    facts.now = kThen + c.seconds_later;
    facts.refresh_days = c.refresh_days;
    EXPECT_EQ(DecideHost(c.record, facts), c.action);
  }
}

// After "good" the DNS server may still give the address from before, for
// as long as that answer's TTL (at most an hour): no reason to send again.
TEST(StateRules, UpdateStillPropagating) {
  constexpr char kBefore[] = "198.51.100.1";
  HostRecord sent = After(UpdateStatus::kGood);
  sent.dns_ttl = 300;
  sent.dns_ipv4 = kBefore;
  HostRecord long_ttl = sent;
  long_ttl.dns_ttl = 86400;
  HostRecord no_ttl = sent;
  no_ttl.dns_ttl = 0;
  HostRecord refused = After(UpdateStatus::kUnrecognised);
  refused.dns_ttl = 300;
  refused.dns_ipv4 = kBefore;
  struct Case {
    const char* name;
    const HostRecord* record;
    const char* dns;
    const char* public_ipv4;
    int64_t seconds_later;
    HostAction action;
  };
  const Case cases[] = {
      {"within the TTL", &sent, kBefore, kPublic, 299, HostAction::kPropagating},
      {"after the TTL", &sent, kBefore, kPublic, 300, HostAction::kSend},
      {"a third address", &sent, "192.0.2.9", kPublic, 60, HostAction::kSend},
      {"another public address", &sent, kBefore, kOther, 60, HostAction::kSend},
      {"a TTL over an hour counts as one", &long_ttl, kBefore, kPublic, 3599,
       HostAction::kPropagating},
      {"after the hour", &long_ttl, kBefore, kPublic, 3600, HostAction::kSend},
      {"no TTL known", &no_ttl, kBefore, kPublic, 60, HostAction::kSend},
      {"not a good answer", &refused, kBefore, kPublic, 60, HostAction::kSend},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostFacts facts;
    facts.sent_ipv4 = c.public_ipv4;
    facts.dns_ipv4 = c.dns;
    facts.now = kThen + c.seconds_later;
    EXPECT_EQ(DecideHost(c.record, facts), c.action);
  }
  HostRecord future = sent;
  future.time = kThen + 7200;
  HostFacts facts;
  facts.sent_ipv4 = kPublic;
  facts.dns_ipv4 = kBefore;
  facts.now = kThen;
  EXPECT_EQ(DecideHost(&future, facts), HostAction::kSend);
}

// A back-off shown or counted never ends later than its length after its
// record's time.
TEST(StateRules, BackOffEndIsBounded) {
  HostRecord record = After(UpdateStatus::kServerError);
  EXPECT_EQ(BackOffEnd(record), kThen + 30 * 60);
  record.rule_end = kThen + 86400 * 700;
  EXPECT_EQ(BackOffEnd(record), kThen + 86400);
  record.rule_end = kThen + 60;
  EXPECT_EQ(BackOffEnd(record), kThen + 60);
}

TEST(StateRules, NochgCoversBothFamilies) {
  const HostRecord nochg = RecordOfAnswer(UpdateStatus::kNoChange, kPublic, "2001:db8::7", kThen);
  HostFacts facts;
  facts.sent_ipv4 = kPublic;
  facts.sent_ipv6 = "2001:db8::7";
  facts.now = kThen + 60;
  EXPECT_EQ(DecideHost(&nochg, facts), HostAction::kNoRepeat);
  facts.sent_ipv6 = "2001:db8::8";
  EXPECT_EQ(DecideHost(&nochg, facts), HostAction::kSend);
}

TEST(HostFingerprint, EveryFieldCountsAndFieldsNeverRunTogether) {
  const std::string salt(32, '1');
  const std::string base = HostFingerprint(salt, "a.example.org", "https://x/?h=%HOST%", "u", "p");
  EXPECT_EQ(base.size(), 64u);
  EXPECT_EQ(base, HostFingerprint(salt, "a.example.org", "https://x/?h=%HOST%", "u", "p"));
  const std::string others[] = {
      HostFingerprint(std::string(32, '2'), "a.example.org", "https://x/?h=%HOST%", "u", "p"),
      HostFingerprint(salt, "b.example.org", "https://x/?h=%HOST%", "u", "p"),
      HostFingerprint(salt, "a.example.org", "https://y/?h=%HOST%", "u", "p"),
      HostFingerprint(salt, "a.example.org", "https://x/?h=%HOST%", "v", "p"),
      HostFingerprint(salt, "a.example.org", "https://x/?h=%HOST%", "u", "q"),
      // The same octets split differently between user name and password.
      HostFingerprint(salt, "a.example.org", "https://x/?h=%HOST%", "up", ""),
      HostFingerprint(salt, "a.example.org", "https://x/?h=%HOST%", "", "up"),
  };
  for (const std::string& other : others) EXPECT_NE(other, base);
  EXPECT_NE(others[5], others[6]);
}

}  // namespace
}  // namespace velmor
