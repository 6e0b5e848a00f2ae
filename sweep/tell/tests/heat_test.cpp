#include "tell/heat.h"

#include <gtest/gtest.h>

namespace {

// Viridis from its top at the median to its bottom a thousandth below.
TEST(Heat, YellowAtTheMedianDarkPurpleAThousandthOfIt) {
  const sweep::HeatScale scale(2e9);
  EXPECT_EQ(scale.colour(2e9), "rgb(253, 231, 37)");
  EXPECT_EQ(scale.colour(4e9), "rgb(253, 231, 37)");
  // A tenth: two thirds of the way up, between its 6th and 7th colours.
  EXPECT_EQ(scale.colour(2e8), "rgb(57, 182, 119)");
  EXPECT_EQ(scale.colour(2e6), "rgb(68, 1, 84)");
  EXPECT_EQ(scale.colour(0), "rgb(68, 1, 84)");
  const auto legend = scale.legend();
  ASSERT_EQ(legend.size(), 5U);
  EXPECT_EQ(legend.front().second, "2000.0 MB/s");
  EXPECT_EQ(legend.back().second, "2.0 MB/s");
}

} // namespace
