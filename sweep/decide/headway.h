// How far the meshes or the jobs running now have got, as the sweep tells
// it while they run.
#pragma once

#include <cstddef>

namespace sweep {

struct Headway {
  const char *what = "jobs"; // "meshes" or "jobs"
  std::size_t planned = 0;   // pairs they run
  std::size_t done = 0;      // pairs decided so far
  std::size_t failed = 0;
  std::size_t running = 0; // meshes or jobs
  double left = 0;         // seconds to the bound of the last of them
};

} // namespace sweep
