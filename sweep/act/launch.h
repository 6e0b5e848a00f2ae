// How the sweep's jobs are launched here: srun steps inside the
// allocation it runs in, or the implementation's own mpiexec over hosts
// given; the program's MPI named or read off it, its launcher installed.
#pragma once

#include "act/flavour.h"
#include "decide/budget.h"
#include "given/nodes.h"
#include "given/options.h"

#include <string>

namespace sweep {

// Each pair's launch of PROGRAM. Throws Refusal when the program's MPI
// cannot be told or its launcher is not installed.
Launch launch_of(const Options &options, const Nodes &nodes,
                 const std::string &program);
// The launch of a pair alone (decide/alone.h): one job at a time, bounded
// and measuring as PLAN says.
Launch alone_launch(const Launch &launch, const AlonePlan &plan);

} // namespace sweep
