// The programs the sweep runs, checked before anything is launched: each
// pair's (the probe, or exchange with --no-measure or a PROGRAM of the
// user's), and the mesh's where one is to run. By default each is its own
// package's, installed beside the sweep.
#pragma once

#include "given/options.h"

#include <string>

namespace sweep {

struct Programs {
  std::string pair;
  std::string mesh; // empty: no mesh is installed, or none is to run
};

// The defaults: the probe's and the mesh's paths. Throws Refusal when a
// program named, or needed, cannot be run.
Programs take_programs(const Options &options, const Programs &defaults);

} // namespace sweep
