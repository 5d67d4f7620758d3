/// What a provider's answer to an update request says.
#pragma once

#include <cstdint>
#include <string_view>

namespace u_tools {

/// Held in one byte; the values are fixed because exit codes derive from them.
enum class UpdateStatus : uint8_t {
  kUnrecognised = 0,
  kGood = 1,
  kBadAuth = 2,
  kNotDonator = 3,
  kNoChange = 4,
  kNotFqdn = 5,
  kNoHost = 6,
  kNumHost = 7,
  kAbuse = 8,
  kBadAgent = 9,
  kDnsError = 10,
  kServerError = 11,
};

/// Lower-cases `answer` and looks for the keywords of the update protocol in a
/// fixed order; the first keyword found anywhere in the text decides:
/// "badauth", "donator", "!", "good", "nochg", "notfqdn", "nohost", "numhost",
/// "abuse", "badagent", "dnserr", "911". No keyword gives kUnrecognised.
UpdateStatus ClassifyUpdateResponse(std::string_view answer);

}  // namespace u_tools
