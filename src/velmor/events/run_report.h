/// What a finished run tells others: its exit code, the events of its hosts
/// and what the metrics file shows of each host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace events {

enum class EventKind {
  kUpdated,   // the provider took the update (good, or an answer it could not tell)
  kNoChange,  // "nochg"
  kRefused,   // a refusal that holds the host
  kBackOff,   // a provider error that backs the host off
  kHeld,      // a hold or a back-off kept the host from being sent (first run only)
  kError,     // the run ended with an error; no host
};

/// "updated", "nochg", "refused", "backoff", "held", "error": the event's
/// argument and name in every message.
std::string_view EventName(EventKind kind);

struct HostEvent {
  EventKind kind = EventKind::kUpdated;
  std::string host;       // empty for kError
  std::string address;    // the IPv4 address sent or that would be sent ("" none)
  std::string address6;   // the IPv6 one
  std::string previous;   // the IPv4 address that DNS held ("" unknown)
  std::string previous6;
  std::string answer;     // the provider's answer text as it arrived ("" none)
};

/// A host as the metrics file shows it.
struct HostMetrics {
  std::string host;
  int64_t last_answer_time = 0;  // UTC seconds of the provider's last answer; 0 none known
  std::string last_answer;       // its status word ("good", "badauth", ...); "" none known
  bool held = false;             // a hold or back-off kept it from being sent in this run
  bool current = false;          // DNS held the public address, so nothing needed sending
};

struct RunReport {
  int32_t exit_code = 0;
  int64_t finished_at = 0;       // UTC seconds
  std::string finished_at_text;  // the same as "2026-12-31T18:05:00Z"
  double duration_seconds = 0;   // from the start to the report, in seconds
  std::string version;           // velmor's
  std::vector<HostEvent> events;
  std::vector<HostMetrics> hosts;
};

}  // namespace events
