// Every pair of the pattern in one MPI job (exchange-mesh), one rank a
// node, in the sweep's order: under srun one step of one task a node,
// placed by a host file (--distribution=arbitrary); under mpiexec the
// hosts from a host file, one slot each. Its lines are read as they come
// (decide/mesh_tally.h), the job is bounded as a whole by what its
// schedule can take, and only its own step or job is ended.
#pragma once

#include "act/flavour.h"
#include "decide/budget.h"
#include "decide/mesh_tally.h"

#include <string>
#include <vector>

namespace sweep {

// One mesh job: how many nodes, the host file that places them, and the
// name of its step.
struct MeshJob {
  std::size_t nodes = 0;
  std::string hostfile;
  std::string step;
};

// The job's command line: LAUNCH's launcher over the job's hosts, one rank
// each, and the mesh's arguments.
std::vector<std::string> mesh_command(const Launch &launch,
                                      const MeshPlan &plan, const MeshJob &job);

// Runs the mesh over NODES with LAUNCH's launcher and implementation.
MeshRun run_mesh(const Launch &launch, const MeshPlan &plan,
                 const std::vector<std::string> &nodes);

} // namespace sweep
