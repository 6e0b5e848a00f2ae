// Taking the nodes decide/drain_plan.h chose out of service in Slurm.
#pragma once

#include "decide/drain_plan.h"
#include "decide/report.h"
#include "given/nodes.h"
#include "given/slurm.h"

#include <string>

namespace sweep {

// Refuses --drain where it cannot be done: outside an allocation, or for
// a user who may not drain nodes. Asks Slurm, drains nothing.
void check_drain(const Options &options, const Nodes &nodes,
                 const SlurmRunner &run);

// What REPORT's findings come to under --drain: the states of the nodes
// to drain asked of Slurm, the plan (decide/drain_plan.h), and the plan
// done. Its reasons point at the JSON report at JSON_PATH.
DrainReport drain_found(const Options &options, const Report &report,
                        const std::string &json_path, const SlurmRunner &run);

// Drains PLAN's nodes (unless it is a dry run), through RUN; a node Slurm
// would not drain moves to the left alone, with why; once the sweep is
// to stop, none more is drained.
void drain_nodes(DrainReport &plan, const SlurmRunner &run);

} // namespace sweep
