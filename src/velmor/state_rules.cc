#include "velmor/state_rules.h"

#include <algorithm>
#include <array>

#include "platform/crypto/sha256.h"
#include "platform/text_encoding.h"

namespace velmor {

namespace {

using u_tools::UpdateStatus;

struct StatusWord {
  UpdateStatus status;
  std::string_view word;
};

// Seven octets: 14 digits, short enough to live inside the string itself.
constexpr size_t kAgentIdOctets = 7;

constexpr std::array<StatusWord, 12> kStatusWords = {{
    {UpdateStatus::kUnrecognised, "unrecognised"},
    {UpdateStatus::kGood, "good"},
    {UpdateStatus::kBadAuth, "badauth"},
    {UpdateStatus::kNotDonator, "!donator"},
    {UpdateStatus::kNoChange, "nochg"},
    {UpdateStatus::kNotFqdn, "notfqdn"},
    {UpdateStatus::kNoHost, "nohost"},
    {UpdateStatus::kNumHost, "numhost"},
    {UpdateStatus::kAbuse, "abuse"},
    {UpdateStatus::kBadAgent, "badagent"},
    {UpdateStatus::kDnsError, "dnserr"},
    {UpdateStatus::kServerError, "911"},
}};


}  // namespace

HostRule RuleAfter(UpdateStatus status) {
  switch (status) {
    case UpdateStatus::kBadAuth:
    case UpdateStatus::kNotDonator:
    case UpdateStatus::kNotFqdn:
    case UpdateStatus::kNoHost:
    case UpdateStatus::kNumHost:
    case UpdateStatus::kAbuse:
    case UpdateStatus::kBadAgent:
      return HostRule::kHold;
    case UpdateStatus::kDnsError:
    case UpdateStatus::kServerError:
      return HostRule::kBackOff;
    case UpdateStatus::kNoChange:
      return HostRule::kNoRepeat;
    case UpdateStatus::kUnrecognised:
    case UpdateStatus::kGood:
      break;
  }
  return HostRule::kNone;
}

std::string_view AnswerWord(UpdateStatus status) {
  for (const StatusWord& entry : kStatusWords) {
    if (entry.status == status) return entry.word;
  }
  return "unrecognised";
}

std::optional<UpdateStatus> StatusOfWord(std::string_view word) {
  for (const StatusWord& entry : kStatusWords) {
    if (entry.word == word) return entry.status;
  }
  return std::nullopt;
}

HostRecord RecordOfAnswer(UpdateStatus status, std::string sent_ipv4, std::string sent_ipv6,
                          int64_t now, int64_t back_off_seconds) {
  HostRecord record;
  record.sent_ipv4 = std::move(sent_ipv4);
  record.sent_ipv6 = std::move(sent_ipv6);
  record.time = now;
  record.answer = std::string(AnswerWord(status));
  record.rule = RuleAfter(status);
  if (record.rule == HostRule::kBackOff) record.rule_end = now + back_off_seconds;
  return record;
}

int64_t BackOffEnd(const HostRecord& record) {
  return std::min(record.rule_end, record.time + kMaxBackOffSeconds);
}

std::string AgentId(std::string_view user_agent) {
  const platform::Sha256Digest digest = platform::Sha256(user_agent);
  return platform::HexOf(platform::AsOctets(digest).substr(0, kAgentIdOctets));
}

namespace {

// One family of an update still propagating: the DNS answer is the address
// sent, or the one it showed before the update.
bool ShowsSentOrBefore(std::string_view dns, std::string_view sent, std::string_view before) {
  return dns == sent || (!before.empty() && dns == before);
}

bool StillPropagating(const HostRecord& record, const HostFacts& facts) {
  if (record.answer != AnswerWord(UpdateStatus::kGood) || record.dns_ttl == 0) return false;
  if (record.sent_ipv4 != facts.sent_ipv4 || record.sent_ipv6 != facts.sent_ipv6) return false;
  const int64_t window = std::min<int64_t>(record.dns_ttl, kMaxPropagationSeconds);
  if (facts.now >= record.time + window) return false;
  return ShowsSentOrBefore(facts.dns_ipv4, facts.sent_ipv4, record.dns_ipv4) &&
         ShowsSentOrBefore(facts.dns_ipv6, facts.sent_ipv6, record.dns_ipv6);
}

// A badagent hold is about the User-Agent header: another one is the fix the
// provider asks for. A record that named none keeps its hold.
bool HoldEnded(const HostRecord& record, const HostFacts& facts) {
  return record.answer == AnswerWord(UpdateStatus::kBadAgent) && !record.agent.empty() &&
         record.agent != facts.agent;
}

}  // namespace

HostAction DecideHost(const HostRecord* record, const HostFacts& facts) {
  if (facts.force) return HostAction::kSend;  // the user's intervention
  if (record == nullptr) {
    if (!facts.current) return HostAction::kSend;
    return facts.refresh_days > 0 ? HostAction::kFirstSeenCurrent : HostAction::kCurrent;
  }
  // A record from the future was made under a wrong clock: no rule that
  // counts time runs on it.
  const bool from_future = record->time > facts.now;
  if (record->rule == HostRule::kHold && !HoldEnded(*record, facts)) {
    return facts.current ? HostAction::kCurrent : HostAction::kHeld;
  }
  if (record->rule == HostRule::kBackOff && !from_future && facts.now < BackOffEnd(*record)) {
    return facts.current ? HostAction::kCurrent : HostAction::kBackedOff;
  }
  if (!facts.current) {
    if (from_future) return HostAction::kSend;
    const bool same_addresses =
        record->sent_ipv4 == facts.sent_ipv4 && record->sent_ipv6 == facts.sent_ipv6;
    if (record->rule == HostRule::kNoRepeat && same_addresses) return HostAction::kNoRepeat;
    if (StillPropagating(*record, facts)) return HostAction::kPropagating;
    return HostAction::kSend;
  }
  const int64_t refresh_after = int64_t{facts.refresh_days} * kSecondsPerDay;
  if (facts.refresh_days > 0 && (from_future || facts.now - record->time >= refresh_after)) {
    return HostAction::kRefresh;
  }
  return HostAction::kCurrent;
}

}  // namespace velmor
