#include "u_tools/update_status.h"

#include <string>

#include "platform/text_encoding.h"

namespace u_tools {

namespace {

struct Keyword {
  std::string_view text;
  UpdateStatus status;
};

// The order matters: "badauth" wins over everything, an exclamation mark over
// "good", and "good" and "nochg" are tested before "911" so that the digits of
// the address in a successful answer never read as a server error.
constexpr Keyword kKeywords[] = {
    {"badauth", UpdateStatus::kBadAuth},   {"donator", UpdateStatus::kNotDonator},
    {"!", UpdateStatus::kNotDonator},      {"good", UpdateStatus::kGood},
    {"nochg", UpdateStatus::kNoChange},    {"notfqdn", UpdateStatus::kNotFqdn},
    {"nohost", UpdateStatus::kNoHost},     {"numhost", UpdateStatus::kNumHost},
    {"abuse", UpdateStatus::kAbuse},       {"badagent", UpdateStatus::kBadAgent},
    {"dnserr", UpdateStatus::kDnsError},   {"911", UpdateStatus::kServerError},
};

}  // namespace

UpdateStatus ClassifyUpdateResponse(std::string_view answer) {
  const std::string lowered = platform::LowerCaseForLocale(answer);
  for (const Keyword& keyword : kKeywords) {
    if (lowered.find(keyword.text) != std::string::npos) return keyword.status;
  }
  return UpdateStatus::kUnrecognised;
}

}  // namespace u_tools
