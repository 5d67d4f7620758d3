#include "u_tools/update_status.h"

#include <gtest/gtest.h>

namespace u_tools {
namespace {

TEST(ClassifyUpdateResponse, KeywordsAndPrecedence) {
  struct Case {
    const char* answer;
    UpdateStatus expected;
  } cases[] = {
      {"good 203.0.113.7", UpdateStatus::kGood},
      {"GOOD 203.0.113.7", UpdateStatus::kGood},
      {"nochg 203.0.113.7", UpdateStatus::kNoChange},
      {"badauth", UpdateStatus::kBadAuth},
      {"!donator", UpdateStatus::kNotDonator},
      {"donator", UpdateStatus::kNotDonator},
      {"notfqdn", UpdateStatus::kNotFqdn},
      {"nohost", UpdateStatus::kNoHost},
      {"numhost", UpdateStatus::kNumHost},
      {"abuse", UpdateStatus::kAbuse},
      {"badagent", UpdateStatus::kBadAgent},
      {"dnserr", UpdateStatus::kDnsError},
      {"911", UpdateStatus::kServerError},
      // Precedence: the earliest keyword of the fixed order wins, wherever it stands.
      {"good 1.2.3.4 badauth", UpdateStatus::kBadAuth},
      {"Update failed!", UpdateStatus::kNotDonator},
      {"good 1.2.3.4!", UpdateStatus::kNotDonator},
      {"good 9.1.1.911", UpdateStatus::kGood},
      {"nochg 191.1.2.3", UpdateStatus::kNoChange},
      {"nochg 1.2.3.4\rgood 1.2.3.4", UpdateStatus::kGood},
      {"NoHost\r\nNumHost", UpdateStatus::kNoHost},
      // Nothing is trimmed or split, and nothing else matches.
      {"", UpdateStatus::kUnrecognised},
      {"<html><body><h1>401 Authorization Required</h1></body></html>",
       UpdateStatus::kUnrecognised},
      {"go od", UpdateStatus::kUnrecognised},
      {"\xC3\x84nderung gespeichert", UpdateStatus::kUnrecognised},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(ClassifyUpdateResponse(c.answer), c.expected);
  }
}

TEST(UpdateStatus, ValuesAreFixedAndFitOneByte) {
  static_assert(sizeof(UpdateStatus) == 1);
  EXPECT_EQ(static_cast<int>(UpdateStatus::kNoChange), 4);
  EXPECT_EQ(static_cast<int>(UpdateStatus::kServerError), 11);
}

}  // namespace
}  // namespace u_tools
