// The nodes to pair: --hosts, a host file, or the Slurm allocation the
// sweep runs in; every name checked before anything is launched, each
// host once.
#pragma once

#include "given/options.h"
#include "given/slurm.h"

#include <string>
#include <vector>

namespace sweep {

struct Nodes {
  std::vector<std::string> names;
  std::vector<std::string> duplicates; // given again, dropped
  bool allocation = false;             // Slurm's, run as srun steps
  OwnJob job;                          // the allocation's job
};

// Throws Refusal, with the one line that says why; warns of each host
// named again.
Nodes take_nodes(const Options &options, const SlurmRunner &run);

} // namespace sweep
