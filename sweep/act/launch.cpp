/*
 * Builds the Launch for the sweep's jobs from the options and nodes: srun steps inside an
 * allocation, mpiexec otherwise. The MPI comes from --mpi or from what the program is linked
 * against. It refuses when the MPI is unknown or the launcher is not on PATH. alone_launch derives
 * a variant that runs one job at a time.
 */
#include "act/launch.h"

#include "decide/plan.h"
#include "given/diagnostics.h"
#include "given/program.h"
#include "given/text.h"

namespace sweep {

Launch launch_of(const Options &options, const Nodes &nodes,
                 const std::string &program) {
  Launch launch;
  launch.program = program;
  if (measures(options)) {
    launch.arguments = {"--measure-time", std::to_string(options.measure_time)};
  }
  launch.timeout = options.timeout;
  launch.parallel = options.parallel;
  if (nodes.allocation) {
    launch.launcher = Launcher::srun;
    launch.job = nodes.job;
  }
  // --mpi wins over detection; detection runs only without it.
  const auto mpi = options.mpi ? options.mpi : linked_mpi(program);
  if (!mpi) {
    refuse("cannot tell which MPI " + one_line(program) +
           " is linked against; name it with --mpi");
  }
  launch.mpi = *mpi;
  // The launcher program depends on the MPI, so it is named only after the MPI is set.
  const std::string launcher = launcher_program(launch);
  if (!on_path(launcher)) {
    refuse(launcher + " is not installed (not on PATH)");
  }
  return launch;
}

Launch alone_launch(const Launch &launch, const AlonePlan &plan) {
  Launch alone = launch;
  // The arguments are replaced outright, so the options' own --measure-time is dropped.
  alone.arguments = {"--measure-time", std::to_string(plan.measure_time)};
  alone.timeout = plan.job_bound;
  alone.parallel = 1;
  return alone;
}

} // namespace sweep
