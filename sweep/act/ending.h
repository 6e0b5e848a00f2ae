// How a job that outlived its bound is ended, step by step, so that
// nothing of it outlives the sweep and every step is within the bounds the
// worst case counts (decide/budget.h): mpiexec is first left a little
// while for its own bound, which also ends the ranks on the other node;
// then the launcher is sent SIGTERM, which srun passes on to its step as a
// kill; a step still there is looked for and cancelled; last, the
// launcher's whole process group is killed, last_resort after the bound
// either way.
#pragma once

#include "act/flavour.h"

namespace sweep {

// Where ending a job has got to.
enum class Stage { running, own_bound, terminated, killed };
// What to do now.
enum class Act { wait, terminate, cancel_step, kill };

struct EndingStep {
  Act act = Act::wait;
  Stage stage = Stage::running; // after it
  double look_again = 0;        // seconds until the next step is due
};

// The step due for a job at STAGE whose time has come, under LAUNCHER: at
// its bound (running), and at each stage after.
EndingStep next_ending_step(Stage stage, Launcher launcher);

} // namespace sweep
