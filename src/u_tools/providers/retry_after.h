/// The Retry-After header of an answer (RFC 9110, section 10.2.3).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace u_tools::providers {

/// The seconds from `now` (UTC seconds) that `value` asks to wait: a count of
/// seconds, or an HTTP date (IMF-fixdate, "Sun, 06 Nov 1994 08:49:37 GMT");
/// a date in the past gives 0. Nothing for any other text.
std::optional<int64_t> RetryAfterSeconds(std::string_view value, int64_t now);

}  // namespace u_tools::providers
