// The distance both "did you mean" suggestions rank their candidates by.

#include "platform/host/shared/edit_distance.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace platform {
namespace {

TEST(EditDistanceTest, CountsTheFewestInsertionsDeletionsAndSubstitutions) {
  const struct {
    const char* a;
    const char* b;
    std::size_t distance;
  } kCases[] = {
      {"", "", 0},
      {"", "abc", 3},
      {"abc", "", 3},
      {"--output", "--output", 0},
      {"--ouput", "--output", 1},     // a letter left out
      {"--outtput", "--output", 1},   // a letter typed twice
      {"--outpit", "--output", 1},    // a letter mistyped
      {"--otuput", "--output", 2},    // two letters swapped: two substitutions
      {"kitten", "sitting", 3},
      {"NotificationService", "NotificationViewController", 11},
      {"Service", "service", 1},      // case counts
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(editDistance(c.a, c.b), c.distance);
    EXPECT_EQ(editDistance(c.b, c.a), c.distance);  // the same both ways
  }
}

}  // namespace
}  // namespace platform
