// What the options and the nodes make of a sweep, before anything runs:
// its rounds in the tree's order, how pairs are judged, which engine runs
// them, and how long it can take at worst.
#pragma once

#include "decide/budget.h"
#include "decide/sweeper.h"
#include "given/options.h"
#include "given/topology.h"

#include <cstddef>
#include <string>
#include <vector>

namespace sweep {

// The sweep's plan over NODES: with a tree, each switch's nodes in a row,
// so that a ring pairs them inside their switch and with the next
// switch's, and a confirmation takes a partner under the same switch
// first; each pair of the class of its switches.
Plan plan_of(const Options &options, const std::vector<std::string> &nodes,
             const Topology &topology);

// Whether each pair runs the probe: unless told not to, or given an
// exchange of the user's to run.
bool measures(const Options &options);
// Whether the rounds' candidates are measured alone: measuring, with jobs
// a pair to run (not the mesh alone), and a cap above none.
bool measures_alone(const Options &options);
// The bars of a slow pair, as given or by default (slow.h): held alone
// where candidates are measured alone, else in the rounds.
SlowLimits slow_limits_of(const Options &options);

// The engine that runs the pairs: a job a pair for a PROGRAM of the
// user's (the mesh runs its own exchange) or where no mesh is installed
// (MESH_FOUND false), else as chosen.
EngineChoice engine_of(const Options &options, bool mesh_found);
// The mesh's plan: its program, the pattern, each pair's bound and its
// measuring.
MeshPlan mesh_plan_of(const Options &options, const std::string &program);

// What the worst case counts of a sweep of NODES with OPTIONS, its pairs
// srun steps when STEPS, and a mesh first unless ENGINE is pairs.
Budget budget_of(const Options &options, std::size_t nodes, bool steps,
                 EngineChoice engine);
// The worst case itself, in seconds, as --worst-case tells it.
double worst_case(const Options &options, std::size_t nodes, bool steps,
                  EngineChoice engine);
// The warning when a job's LEFT seconds are fewer than the sweep's WORST;
// empty when they are not.
std::string time_left_warning(double left, double worst);

} // namespace sweep
