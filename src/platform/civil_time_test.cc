#include "platform/civil_time.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(CivilTimeTest, CountsDaysAcrossLeapYearsCenturiesAndTheEpoch) {
  struct Case {
    CivilDate date;
    int64_t days;
  };
  const Case cases[] = {
      {{1970, 1, 1}, 0},         {{1969, 12, 31}, -1},      {{1970, 3, 1}, 59},
      {{1972, 2, 29}, 789},      {{1972, 3, 1}, 790},       {{2000, 2, 29}, 11016},
      {{2000, 3, 1}, 11017},     {{2100, 3, 1}, 47541},     {{2026, 12, 31}, 20818},
      {{1900, 3, 1}, -25508},    {{1601, 1, 1}, -134774},   {{9999, 12, 31}, 2932896},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.date.year) + "-" + std::to_string(c.date.month) + "-" +
                 std::to_string(c.date.day));
    EXPECT_EQ(DaysFromCivil(c.date), c.days);
    EXPECT_EQ(CivilFromDays(c.days), c.date);
  }
}

TEST(CivilTimeTest, ADayPastTheMonthsEndCountsOnIntoTheNextMonth) {
  EXPECT_EQ(CivilFromDays(DaysFromCivil({2026, 2, 29})), (CivilDate{2026, 3, 1}));
  EXPECT_EQ(CivilFromDays(DaysFromCivil({2100, 2, 29})), (CivilDate{2100, 3, 1}));
}

}  // namespace
}  // namespace platform
