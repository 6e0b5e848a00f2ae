// The switch tree the sweep goes by: from --topology FILE (read whole),
// none with --topology none, or inside an allocation Slurm's topology/tree
// where it is configured. A tree Slurm gives that cannot be read is warned
// of, and the sweep goes on in host order.
#pragma once

#include "given/options.h"
#include "given/slurm.h"
#include "given/topology.h"

#include <string>

namespace sweep {

// Where the tree came from: nowhere (no file, no allocation, or Slurm has
// none), Slurm, a file, or --topology none.
enum class TreeSource { nowhere, slurm, file, none };
const char *word_of(TreeSource source); // null for nowhere

struct TreeFound {
  Topology topology;
  TreeSource source = TreeSource::nowhere;
  std::string problem; // why a tree could not be used, or empty
};

// Throws Refusal when a file given cannot be read as a tree.
TreeFound take_tree(const Options &options, bool allocation,
                    const SlurmRunner &run);

} // namespace sweep
