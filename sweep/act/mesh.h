// Meshes, each many pairs in one MPI job (exchange-mesh), one rank a node
// in the order the sweep names them: under srun one step of one task a
// node, placed by a host file (--distribution=arbitrary); under mpiexec
// the hosts from a host file, one slot each. Several run at once when they
// share no node (decide/mesh_split.h). Their lines are read as they come
// (decide/mesh_tally.h), each job is bounded as a whole by what its
// schedule can take, and only its own step or job is ended.
#pragma once

#include "act/flavour.h"
#include "decide/budget.h"
#include "decide/headway.h"
#include "decide/mesh_split.h"
#include "decide/mesh_tally.h"

#include <functional>
#include <string>
#include <vector>

namespace sweep {

// One mesh job: its shape, the host file that places its nodes, and the
// name of its step.
struct MeshJob {
  Shape shape;
  std::string hostfile;
  std::string step;
};

// The job's command line: LAUNCH's launcher over the job's hosts, one rank
// each, and the mesh's arguments.
std::vector<std::string> mesh_command(const Launch &launch,
                                      const MeshPlan &plan, const MeshJob &job);

// Runs TASKS side by side with LAUNCH's launcher and implementation, and
// says what each came to, in order; LAUNCHED meshes ran before them, whose
// steps' numbers theirs follow. TOLD how far they have got as they run.
std::vector<MeshRun>
run_meshes(const Launch &launch, const MeshPlan &plan,
           const std::vector<MeshTask> &tasks, std::size_t launched,
           const std::function<void(const Headway &)> &told = {});

} // namespace sweep
