#include "velmor/state_rules.h"

#include <array>

namespace velmor {

namespace {

using u_tools::UpdateStatus;

struct StatusWord {
  UpdateStatus status;
  std::string_view word;
};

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

}  // namespace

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
  if (record.rule == HostRule::kNoRepeat) record.rule_end = now + kNoRepeatSeconds;
  return record;
}

HostAction DecideHost(const HostRecord* record, const HostFacts& facts) {
  if (facts.force) return HostAction::kSend;  // the user's intervention
  if (record == nullptr) {
    if (!facts.current) return HostAction::kSend;
    return facts.refresh_days > 0 ? HostAction::kFirstSeenCurrent : HostAction::kCurrent;
  }
  const bool rule_running = facts.now < record->rule_end;
  if (record->rule == HostRule::kHold) {
    return facts.current ? HostAction::kCurrent : HostAction::kHeld;
  }
  if (record->rule == HostRule::kBackOff && rule_running) {
    return facts.current ? HostAction::kCurrent : HostAction::kBackedOff;
  }
  if (!facts.current) {
    const bool same_addresses =
        record->sent_ipv4 == facts.sent_ipv4 && record->sent_ipv6 == facts.sent_ipv6;
    if (record->rule == HostRule::kNoRepeat && rule_running && same_addresses) {
      return HostAction::kNoRepeat;
    }
    return HostAction::kSend;
  }
  const int64_t refresh_after = int64_t{facts.refresh_days} * kSecondsPerDay;
  if (facts.refresh_days > 0 && facts.now - record->time >= refresh_after) {
    return HostAction::kRefresh;
  }
  return HostAction::kCurrent;
}

}  // namespace velmor
