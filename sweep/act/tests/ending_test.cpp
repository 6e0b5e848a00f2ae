#include "act/ending.h"
#include "decide/budget.h"

#include <gtest/gtest.h>

namespace {

using sweep::Act;
using sweep::Launcher;
using sweep::Stage;

// Each stage of ending a job, under each launcher: what is done, where it
// goes, and when it is looked at again; and the whole ladder stays within
// what the worst case counts past a job's bound.
TEST(Ending, EachStageUnderEachLauncher) {
  struct Case {
    Stage stage;
    Launcher launcher;
    Act act;
    Stage next;
    double look_again;
  };
  const double rest = sweep::last_resort - sweep::step_check;
  const double after_own = sweep::last_resort - sweep::mpiexec_own_bound;
  const Case cases[] = {
      {Stage::running, Launcher::mpiexec, Act::wait, Stage::own_bound,
       sweep::mpiexec_own_bound},
      {Stage::own_bound, Launcher::mpiexec, Act::terminate, Stage::terminated,
       after_own},
      {Stage::terminated, Launcher::mpiexec, Act::kill, Stage::killed, 0},
      {Stage::killed, Launcher::mpiexec, Act::kill, Stage::killed, 0},
      {Stage::running, Launcher::srun, Act::terminate, Stage::terminated,
       sweep::step_check},
      {Stage::terminated, Launcher::srun, Act::cancel_step, Stage::killed,
       rest},
      {Stage::killed, Launcher::srun, Act::kill, Stage::killed, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.stage));
    const auto step = sweep::next_ending_step(c.stage, c.launcher);
    EXPECT_EQ(step.act, c.act);
    EXPECT_EQ(step.stage, c.next);
    EXPECT_DOUBLE_EQ(step.look_again, c.look_again);
  }
  for (const auto launcher : {Launcher::mpiexec, Launcher::srun}) {
    // From the bound to the kill: what the worst case counts.
    double past_bound = 0;
    auto step = sweep::next_ending_step(Stage::running, launcher);
    while (step.act != Act::kill) {
      past_bound += step.look_again;
      step = sweep::next_ending_step(step.stage, launcher);
    }
    EXPECT_DOUBLE_EQ(past_bound, sweep::last_resort);
  }
}

} // namespace
