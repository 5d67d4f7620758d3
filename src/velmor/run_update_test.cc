#include "velmor/run_update.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

TEST(ExitCodeAfter, KeepsTheMostSeriousOutcome) {
  struct Case {
    int32_t so_far;
    int32_t outcome;
    int32_t expected;
  } cases[] = {
      {0, 1, 1},   {1, 0, 0},    // the last host's 0 or 1
      {11, 0, 11}, {12, 1, 12},  // a refusal outlasts later hosts
      {0, 14, 14}, {11, 19, 19}, {19, 11, 11},  // the last refusal
      {9, 0, 9},   {9, 1, 9},    // an incomplete configuration outlasts hosts
      {9, 11, 11}, {11, 9, 11},  // but not a refusal
      {9, 8, 8},   {9, 7, 7},    // a missing setting outranks both
      {0, 6, 6},   {9, 6, 6},    {11, 6, 6}, {8, 6, 6},  // an error outranks all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.so_far << " then " << c.outcome);
    EXPECT_EQ(ExitCodeAfter(c.so_far, c.outcome), c.expected);
  }
}

}  // namespace
}  // namespace velmor
