/*
 * Turns a Retry-After value into a wait in seconds by trying it as a plain count first and as a
 * fixed-format date second. Both readings share one strict digit parser, and a text that fits
 * neither gives nothing rather than an error.
 */
#include "u_tools/providers/retry_after.h"

#include <array>

#include "platform/civil_time.h"
#include "platform/text_encoding.h"

namespace u_tools::providers {

namespace {

// At most ten digits: more than three centuries, far beyond any back-off.
constexpr size_t kMaxDigits = 10;

// Signs, blanks and empty text give nothing. The digit limit also keeps the int64_t sum from
// overflowing.
std::optional<int64_t> Number(std::string_view digits) {
  if (digits.empty() || digits.size() > kMaxDigits) return std::nullopt;
  int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// "Sun, 06 Nov 1994 08:49:37 GMT" as UTC seconds.
std::optional<int64_t> ImfFixdate(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The length is tested first, so the fixed offsets that follow are all within the text.
  if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' ||
      text[16] != ' ' || text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT") {
    return std::nullopt;
  }
  int64_t month = 0;
  for (size_t i = 0; i < kMonths.size(); ++i) {
    // No match leaves month at 0, which is refused below.
    if (text.substr(8, 3) == kMonths[i]) month = static_cast<int64_t>(i) + 1;
  }
  const auto day = Number(text.substr(5, 2));
  const auto year = Number(text.substr(12, 4));
  const auto hour = Number(text.substr(17, 2));
  const auto minute = Number(text.substr(20, 2));
  const auto second = Number(text.substr(23, 2));
  // Second 60 is accepted as a leap second; it counts as the first second of the next minute.
  if (month == 0 || !day || !year || !hour || !minute || !second || *day < 1 || *day > 31 ||
      *hour > 23 || *minute > 59 || *second > 60) {
    return std::nullopt;
  }
  return platform::DaysFromCivil({*year, month, *day}) * 86400 + *hour * 3600 + *minute * 60 +
         *second;
}

}  // namespace

std::optional<int64_t> RetryAfterSeconds(std::string_view value, int64_t now) {
  value = platform::TrimBlanks(value);
  if (const std::optional<int64_t> seconds = Number(value)) return seconds;
  const std::optional<int64_t> moment = ImfFixdate(value);
  if (!moment) return std::nullopt;
  // A moment equal to now gives 0, so the result is never negative.
  return *moment > now ? *moment - now : 0;
}

}  // namespace u_tools::providers
