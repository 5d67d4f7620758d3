/// What the host walk did with each host, kept for what the run tells others
/// afterwards (run_events.h); collected only when "[Events]" keys ask for it.
#pragma once

#include <cstdint>
#include <string>

#include "u_tools/update_status.h"

namespace velmor {

struct HostOutcome {
  enum class Kind {
    kSent,      // an update was sent (or shown, in a dry run): `status` holds the answer
    kCurrent,   // DNS held the public addresses: nothing was sent
    kWithheld,  // a hold or a back-off kept the host from being sent
    kNoRepeat,  // these addresses were answered "nochg" before: nothing was sent
  };
  Kind kind = Kind::kSent;
  u_tools::UpdateStatus status = u_tools::UpdateStatus::kGood;
  bool by_profile = false;  // the host has a provider profile (not dyndns2)
  std::string answer;     // the answer text as reported ("" in a dry run)
  std::string sent_ipv4;  // what was or would be sent ("" when not managed)
  std::string sent_ipv6;
  std::string dns_ipv4;   // what DNS held
  std::string dns_ipv6;
  // The provider's last answer that the run knows of: this run's, else the
  // state file's (time 0 and an empty word when there is none).
  int64_t answer_time = 0;
  std::string answer_word;
};

}  // namespace velmor
