#include "decide/plan.h"
#include "decide/report.h"
#include "records.h"

#include <gtest/gtest.h>

namespace {

using Names = std::vector<std::string>;

// With a tree, each switch's nodes in a row and each pair of its class;
// the probe measures unless a PROGRAM or --no-measure says not; the mesh
// only where one is installed and no PROGRAM of the user's is run.
TEST(Plan, TheOptionsAndTheTreeMakeTheSweep) {
  const auto tree = sweep::Topology::parse("SwitchName=a Nodes=n1,n3\n"
                                           "SwitchName=b Nodes=n2,n4\n"
                                           "SwitchName=s Switches=a,b\n");
  sweep::Options options;
  const auto plan = sweep::plan_of(options, {"n1", "n2", "n3", "n4"}, tree);
  EXPECT_EQ(plan.nodes, (Names{"n1", "n3", "n2", "n4"}));
  EXPECT_EQ(plan.pattern.size(), 2U);
  EXPECT_EQ(plan.pair_class({"n1", "n3"}), 0);
  EXPECT_EQ(plan.pair_class({"n3", "n2"}), 1);
  EXPECT_EQ(plan.rank("n1", "n3"), 0);
  EXPECT_TRUE(plan.measured());
  options.pattern = sweep::Pattern::all;
  options.measure = false;
  const auto flat = sweep::plan_of(options, {"n2", "n1", "n3"}, {});
  EXPECT_EQ(flat.nodes, (Names{"n2", "n1", "n3"}));
  EXPECT_EQ(flat.pattern.size(), 3U);
  EXPECT_FALSE(flat.measured());

  sweep::Options engine;
  EXPECT_EQ(sweep::engine_of(engine, true), sweep::EngineChoice::automatic);
  EXPECT_EQ(sweep::engine_of(engine, false), sweep::EngineChoice::pairs);
  engine.program_given = true;
  EXPECT_EQ(sweep::engine_of(engine, true), sweep::EngineChoice::pairs);
}

// Measured alone, the bars are the given ones or half speed's, with the
// screen halfway to 1; with --alone 0, or the mesh alone, the rounds'
// crowd bars, from the same options.
TEST(Plan, TheBarsFollowWhetherCandidatesAreMeasuredAlone) {
  sweep::Options options;
  EXPECT_TRUE(sweep::measures_alone(options));
  auto limits = sweep::slow_limits_of(options);
  EXPECT_TRUE(limits.alone);
  EXPECT_DOUBLE_EQ(limits.bandwidth_share, 0.75);
  EXPECT_DOUBLE_EQ(limits.screen_share, 0.875);
  options.slow_bandwidth = 0.93;
  limits = sweep::slow_limits_of(options);
  EXPECT_DOUBLE_EQ(limits.bandwidth_share, 0.93);
  EXPECT_DOUBLE_EQ(limits.screen_share, 0.965);
  for (const auto no_alone : {0, 1}) {
    sweep::Options crowd;
    crowd.alone = no_alone == 0 ? 0 : crowd.alone;
    crowd.engine = no_alone == 0 ? crowd.engine : sweep::EngineChoice::mesh;
    EXPECT_FALSE(sweep::measures_alone(crowd));
    EXPECT_FALSE(sweep::slow_limits_of(crowd).alone);
    EXPECT_DOUBLE_EQ(sweep::slow_limits_of(crowd).crowd_share, 0.05);
    crowd.slow_bandwidth = 0.5;
    EXPECT_DOUBLE_EQ(sweep::slow_limits_of(crowd).crowd_share, 0.5);
  }
  // Its jobs' budget is in the worst case.
  const auto plan = sweep::alone_plan(sweep::Options{});
  EXPECT_DOUBLE_EQ(plan.measure_time, 0.5);
  EXPECT_DOUBLE_EQ(plan.job_bound, 10);
  EXPECT_DOUBLE_EQ(plan.budget, 4 * 16 * 10);
}

TEST(Plan, AJobWithLessTimeLeftThanTheWorstCaseIsWarnedOf) {
  EXPECT_EQ(sweep::time_left_warning(600, 600), "");
  EXPECT_EQ(sweep::time_left_warning(30, 601),
            "this sweep can take up to 11 min, and its job has 0 min left: "
            "it may be cut short (see TIME LIMITS in exchange-sweep(1))");
  sweep::Options options;
  const double with_mesh =
      sweep::worst_case(options, 16, true, sweep::EngineChoice::automatic);
  const double without =
      sweep::worst_case(options, 16, true, sweep::EngineChoice::pairs);
  EXPECT_GT(with_mesh, without);
}

// The status each way a sweep can end, the first that holds.
TEST(Report, TheStatusASweepEndsWith) {
  struct Case {
    const char *evidence;
    bool complete;
    int signal;
    bool failed;
    std::size_t lost;
    sweep::ExitStatus status;
  };
  const Case cases[] = {
      {"n1-n2 P, n2-n3 P, n3-n1 P", true, 0, false, 0,
       sweep::ExitStatus::clear},
      {"n1-n2 P, n2-n3 P, n3-n1 P", true, 0, false, 1,
       sweep::ExitStatus::report_lost},
      {"n1-n2 P, n2-n3 FF, n3-n4 FF, n4-n1 P, +n3-n1 FF", true, 0, false, 1,
       sweep::ExitStatus::found},
      {"n1-n2 FF, n2-n3 FF, n3-n1 FF", true, 0, false, 0,
       sweep::ExitStatus::global_fault},
      {"n1-n2 P, n2-n3 N", false, 15, false, 0, sweep::ExitStatus::signalled},
      {"n1-n2 P, n2-n3 N", false, 0, true, 0, sweep::ExitStatus::usage},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.evidence);
    sweep::Report report;
    report.records = records(c.evidence);
    report.nodes = 4;
    report.complete = c.complete;
    report.signal = c.signal;
    report.findings =
        sweep::attribute(report.records, report.nodes, {}, c.complete);
    EXPECT_EQ(sweep::exit_status(report, c.failed, c.lost),
              static_cast<int>(c.status) + c.signal);
  }
}

} // namespace
