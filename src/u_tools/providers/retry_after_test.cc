/*
 * Checks counts, dates and refused texts against one fixed clock, so each expected wait is an
 * exact difference.
 */
#include "u_tools/providers/retry_after.h"

#include <gtest/gtest.h>

namespace u_tools::providers {
namespace {

// The March 2000 row crosses a leap day in a century year, which a wrong day count would miss. The
// eleven-digit row lies just past the accepted length.
TEST(RetryAfterTest, SecondsAndDates) {
  constexpr int64_t kNow = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
  const struct {
    std::string_view value;
    std::optional<int64_t> expected;
  } cases[] = {
      {"120", 120},
      {" 0 ", 0},
      {"Sun, 06 Nov 1994 09:49:37 GMT", 3600},
      {"Sun, 06 Nov 1994 08:00:00 GMT", 0},
      {"Tue, 01 Mar 2000 00:00:00 GMT", 951868800 - kNow},
      {"-5", std::nullopt},
      {"12345678901", std::nullopt},
      {"Sunday, 06-Nov-94 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"Sun, 32 Nov 1994 08:49:37 GMT", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(RetryAfterSeconds(c.value, kNow), c.expected) << c.value;
}

}  // namespace
}  // namespace u_tools::providers
