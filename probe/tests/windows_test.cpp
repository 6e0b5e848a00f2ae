/*
 * Runs probe::Windows through set series of window times, one fresh Windows per case, checking the
 * message size it asks for before each window and whether it wants another after the last. With a
 * share of 0.25 s a window is slow from 0.03125 s on: one slow window keeps the size for one more
 * try, a second in a row ends growth, and the way ends once the time so far plus one more window
 * like the last would reach the share.
 */
#include "windows.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace {

constexpr std::size_t kib = 1024;
constexpr std::size_t largest = 4096 * kib;
constexpr double share = 0.25; // a quick window takes under 31.25 ms

struct Case {
  const char *what;
  std::vector<double> seconds;    // each window's, in turn
  std::vector<std::size_t> sizes; // of each window sent
  bool more;                      // after the last
};

TEST(Windows, GrowOnlyPastOneStallAndKeepToTheShare) {
  const std::vector<Case> cases = {
      {"quick: grows to the largest and stays",
       {0.001, 0.002, 0.005, 0.02, 0.02},
       {64 * kib, 256 * kib, 1024 * kib, 4096 * kib, 4096 * kib},
       true},
      {"one stalled window: once more at its size, then on",
       {0.001, 0.1, 0.004, 0.015, 0.02},
       {64 * kib, 256 * kib, 256 * kib, 1024 * kib, 4096 * kib},
       true},
      {"two slow windows in a row: growth ends there",
       {0.04, 0.04, 0.04, 0.04},
       {64 * kib, 64 * kib, 64 * kib, 64 * kib},
       true},
      {"a window past the share ends the way at once",
       {0.3},
       {64 * kib},
       false},
      {"no window more when one like the last ends past the share",
       {0.001, 0.13},
       {64 * kib, 256 * kib},
       false},
  };
  for (const auto &one : cases) {
    probe::Windows windows(largest, share);
    double elapsed = 0;
    bool more = true;
    for (std::size_t i = 0; i < one.seconds.size(); ++i) {
      ASSERT_TRUE(more) << one.what << ": ended before window " << i;
      EXPECT_EQ(windows.size(), one.sizes[i]) << one.what << ", window " << i;
      elapsed += one.seconds[i];
      // Elapsed already includes the window just ended, as a sender's clock would. In the last
      // case: 0.001 s grows the size to 256 KiB; 0.13 s is a first stall, so the way is settled,
      // and 0.131 + 0.13 = 0.261 reaches 0.25, so no window follows.
      more = windows.after(one.seconds[i], elapsed);
    }
    EXPECT_EQ(more, one.more) << one.what;
  }
}

} // namespace
