#include "act/ending.h"

#include "decide/budget.h"

namespace sweep {

namespace {

// After SIGTERM: when to look at the job again.
double after_terminate(Launcher launcher) {
  return launcher == Launcher::srun ? step_check
                                    : last_resort - mpiexec_own_bound;
}

} // namespace

EndingStep next_ending_step(Stage stage, Launcher launcher) {
  switch (stage) {
  case Stage::running:
    if (launcher == Launcher::mpiexec) {
      return {Act::wait, Stage::own_bound, mpiexec_own_bound};
    }
    return {Act::terminate, Stage::terminated, after_terminate(launcher)};
  case Stage::own_bound:
    return {Act::terminate, Stage::terminated, after_terminate(launcher)};
  case Stage::terminated:
    // srun's step is looked for now, and killed at last_resort; mpiexec
    // was terminated after its own bound, and is killed now.
    if (launcher == Launcher::srun) {
      return {Act::cancel_step, Stage::killed, last_resort - step_check};
    }
    break;
  case Stage::killed:
    break;
  }
  return {Act::kill, Stage::killed, 0};
}

} // namespace sweep
