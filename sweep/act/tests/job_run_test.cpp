#include "act/job_run.h"
#include "act/signals.h"
#include "decide/budget.h"

#include <gtest/gtest.h>

namespace {

sweep::JobSpec job(std::vector<std::string> argv, double bound) {
  sweep::JobSpec spec;
  spec.argv = std::move(argv);
  spec.bound = bound;
  spec.name = spec.argv.front();
  return spec;
}

// Real processes, run as srun steps outside an allocation (no step to
// cancel): each job's end, its status and its output; one past its bound
// ended and marked so; one that never starts ended at its start bound;
// one that said all it will ended soon after; two at a time.
TEST(JobRun, EachJobEndsByItselfOrByItsBound) {
  sweep::prepare_signals([](int) { sweep::wake(); });
  sweep::Launch launch;
  launch.launcher = sweep::Launcher::srun;
  launch.parallel = 2;
  const sweep::Environment environment({}, {});
  auto never_starts = job({"sleep", "30"}, 20);
  never_starts.started = [] { return false; };
  never_starts.start_bound = 0.3;
  auto said_all = job({"sleep", "30"}, 20);
  said_all.finished = [] { return true; };
  std::vector<sweep::JobSpec> specs{
      job({"sh", "-c", "echo said; exit 4"}, 10), job({"sleep", "30"}, 0.3),
      std::move(never_starts), std::move(said_all)};
  const auto began = sweep::Clock::now();
  sweep::JobRun run(launch, std::move(specs), environment);
  const auto outcomes = run.run();
  const double took = sweep::seconds_since(began);
  ASSERT_EQ(outcomes.size(), 4U);
  EXPECT_EQ(outcomes[0].status, 4);
  EXPECT_EQ(outcomes[0].out, "said\n");
  EXPECT_FALSE(outcomes[0].timed_out);
  EXPECT_TRUE(outcomes[1].timed_out);
  EXPECT_EQ(outcomes[1].status, 128 + 15);
  EXPECT_TRUE(outcomes[2].timed_out);
  EXPECT_LT(outcomes[2].seconds, 5);
  // Said all: ended a few seconds later, but not as past its bound.
  EXPECT_FALSE(outcomes[3].timed_out);
  EXPECT_GE(outcomes[3].seconds, sweep::said_all_grace);
  EXPECT_LT(outcomes[3].seconds, sweep::said_all_grace + 5);
  for (const auto &outcome : outcomes) {
    EXPECT_FALSE(outcome.cut_short);
  }
  EXPECT_LT(took, 15);
  EXPECT_TRUE(run.stuck().empty());
}

} // namespace
