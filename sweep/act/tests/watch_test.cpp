/*
 * Tests the process layer: an Environment built from the current one with entries set and removed,
 * a capture bounded in time with its exit-status rules, and a Watch running several children at
 * once. The Watch test calls wait in a loop until the children's ends are seen or a deadline
 * passes. It then checks the kept and dropped byte counts and the sink's total, and that leaving
 * the Watch's scope kills a child still running.
 */
#include "act/capture.h"
#include "act/signals.h"
#include "act/spawn.h"
#include "act/watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

namespace {

TEST(Process, AnEnvironmentLessWhatIsRemovedWithWhatIsAdded) {
  setenv("SWEEP_TEST_KEPT", "1", 1);
  setenv("SWEEP_TEST_GONE", "1", 1);
  setenv("SWEEP_TEST_SET", "old", 1);
  // The first list sets entries and the second removes names; everything else in the current
  // environment is carried over.
  const sweep::Environment environment({"SWEEP_TEST_SET=new"},
                                       {"SWEEP_TEST_GONE"});
  std::vector<std::string> entries;
  // get() yields a null-terminated array of NAME=value strings, walked until the null entry.
  for (char *const *entry = environment.get(); *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  const auto has = [&](const char *entry) {
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
  };
  EXPECT_TRUE(has("SWEEP_TEST_KEPT=1"));
  EXPECT_TRUE(has("SWEEP_TEST_SET=new"));
  // A set name replaces the inherited entry rather than appearing twice.
  EXPECT_FALSE(has("SWEEP_TEST_SET=old"));
  EXPECT_FALSE(has("SWEEP_TEST_GONE=1"));
}

TEST(Process, ACaptureIsBoundedInTimeAndKeepsWhatItSaid) {
  const auto said = sweep::capture({"sh", "-c", "echo $SWEEP_TEST_SAID"}, 5,
                                   sweep::Keep::some, {"SWEEP_TEST_SAID=hi"});
  EXPECT_EQ(said.status, 0);
  EXPECT_EQ(said.out, "hi\n");
  const auto slow = sweep::capture({"sleep", "30"}, 0.3);
  // 128 plus 9, SIGKILL's number: a child running past the 0.3-second bound is killed rather than
  // waited for.
  EXPECT_EQ(slow.status, 128 + 9);
  const auto missing = sweep::capture({"/nonexistent/program"}, 5);
  // A program that cannot be started reports -1, not an exit status.
  EXPECT_EQ(missing.status, -1);
}

// Of a flood, a bounded part is kept and the rest counted; a sink takes
// every byte as it comes; a process's end and status are seen, and one
// still running at the watch's end is killed with its group.
TEST(Watch, OutputIsKeptBoundedEndsAreSeenAndNothingOutlivesIt) {
  // The handler wakes a blocked wait; it is installed before any child starts, so no end goes
  // unnoticed.
  sweep::prepare_signals([](int) { sweep::wake(); });
  const sweep::Environment environment({}, {});
  std::string error;
  int code = 0;
  std::size_t sunk = 0;
  pid_t left = -1;
  {
    sweep::Watch watch;
    // A keep of 1000 bytes: of the 300000 written, 1000 are kept and 299000 counted as dropped.
    const auto flood =
        watch.start({"sh", "-c", "head -c 300000 /dev/zero; exit 3"},
                    environment, error, code, 1000);
    const auto sunk_into = watch.start({"sh", "-c", "head -c 70000 /dev/zero"},
                                       environment, error, code);
    // The sink is set before any wait, and reading happens only inside wait, so all 70000 bytes
    // reach it.
    watch[sunk_into].out.sink = [&](std::string_view bytes) {
      sunk += bytes.size();
    };
    const auto sleeper = watch.start({"sleep", "30"}, environment, error, code);
    ASSERT_NE(flood, sweep::Watch::none);
    ASSERT_NE(sleeper, sweep::Watch::none);
    left = watch[sleeper].pid;
    const auto until = sweep::after(sweep::Clock::now(), 10);
    // Runs until the flood has ended and both streams have closed, or 10 seconds pass.
    while ((!watch[flood].ended || watch[flood].out.fd >= 0 ||
            watch[sunk_into].out.fd >= 0) &&
           sweep::Clock::now() < until) {
      watch.wait(0.1);
    }
    EXPECT_TRUE(watch[flood].ended);
    EXPECT_EQ(watch[flood].status, 3);
    EXPECT_EQ(watch[flood].out.kept.size(), 1000U);
    EXPECT_EQ(watch[flood].out.dropped, 299000U);
    EXPECT_FALSE(watch[sleeper].ended);
    EXPECT_EQ(watch.start({"/nonexistent/program"}, environment, error, code),
              sweep::Watch::none);
    EXPECT_NE(error.find("/nonexistent/program"), std::string::npos);
  }
  EXPECT_EQ(sunk, 70000U);
  // Signal 0 only checks that the pid exists; it fails once the destructor has killed and reaped
  // the sleeper.
  EXPECT_NE(kill(left, 0), 0); // killed and reaped with the watch
}

} // namespace
