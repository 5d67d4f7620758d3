/// The rules that keep a host's account in good standing at its provider,
/// decided from what the state file recorded for the host and the facts of
/// this run. Pure: no clock, no file.
///
/// - A refusal (badauth, !donator, notfqdn, nohost, numhost, abuse, badagent)
///   holds the host: nothing is sent until its settings change (another
///   fingerprint, so another record) or Force is on; a badagent hold also
///   ends when the UserAgent changes.
/// - A provider error (dnserr, 911) backs the host off for 30 minutes.
/// - "nochg" keeps the same addresses from being sent again for as long as
///   they stay the public ones: the provider has them, so the DNS server is
///   wrong.
/// - After "good", a DNS answer that still holds the address from before the
///   update is no reason to send again within that answer's TTL (at most an
///   hour): the update is still propagating.
/// - With RefreshDays on, a current host whose record is that many days old
///   is sent once, and a current host without a record gets one.
///
/// The clock may have been wrong when a record was made: a record whose time
/// lies after now ends its back-off, no-repeat and propagation rules and is
/// due for a refresh (a hold depends on no clock and stays), and a back-off
/// never runs beyond the record's time plus the longest back-off.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "u_tools/update_status.h"
#include "velmor/state_file.h"

namespace velmor {

inline constexpr int64_t kBackOffSeconds = 30 * 60;
/// The longest TTL that counts for an update still propagating.
inline constexpr int64_t kMaxPropagationSeconds = 60 * 60;
inline constexpr int64_t kSecondsPerDay = 24 * 60 * 60;

/// The answer word of a record for a host that was first seen current.
inline constexpr char kCurrentAnswer[] = "current";

struct HostFacts {
  bool current = false;          // every managed family's DNS address is the public one
  bool force = false;
  std::string_view sent_ipv4;    // the addresses an update would send ("" when not managed)
  std::string_view sent_ipv6;
  std::string_view dns_ipv4;     // the DNS server's answers ("" when not managed)
  std::string_view dns_ipv6;
  std::string_view agent;        // AgentId() of the run's UserAgent
  int64_t now = 0;               // UTC seconds
  int32_t refresh_days = 0;      // 0: no refresh
};

enum class HostAction {
  kSend,              // the update request, as without the state
  kRefresh,           // current, but sent once to keep the host (RefreshDays)
  kCurrent,           // current: nothing is sent
  kFirstSeenCurrent,  // current, and a record is made (RefreshDays)
  kHeld,              // not current, but held after a refusal
  kBackedOff,         // not current, but backing off after a provider error
  kNoRepeat,          // not current, but these addresses were answered "nochg"
  kPropagating,       // not current, but the DNS still shows the address from before
};

/// What the run does for a host with `record` (nullptr: none for its settings).
HostAction DecideHost(const HostRecord* record, const HostFacts& facts);

/// The record of an answer with `status` to a request that sent these
/// addresses at `now`: its status word, and the rule with its end (a
/// provider error's back-off lasts `back_off_seconds`).
HostRecord RecordOfAnswer(u_tools::UpdateStatus status, std::string sent_ipv4,
                          std::string sent_ipv6, int64_t now,
                          int64_t back_off_seconds = kBackOffSeconds);

/// The longest back-off a record can set (a provider's Retry-After at most).
inline constexpr int64_t kMaxBackOffSeconds = 24 * 60 * 60;

/// The end of a back-off as it counts: never later than the record's time
/// plus the longest back-off.
int64_t BackOffEnd(const HostRecord& record);

/// The hexadecimal digits that name a UserAgent value in a record (the first
/// octets of its SHA-256).
std::string AgentId(std::string_view user_agent);

/// What an answer of `status` makes later runs do with the host.
HostRule RuleAfter(u_tools::UpdateStatus status);

/// The status word written for `status` ("good", "badauth", "!donator",
/// "911", "unrecognised", ...), and back; nothing for an unknown word.
std::string_view AnswerWord(u_tools::UpdateStatus status);
std::optional<u_tools::UpdateStatus> StatusOfWord(std::string_view word);

}  // namespace velmor
