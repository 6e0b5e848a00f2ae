// Running a helper to its end and keeping what it said: the sweep's own
// questions (Slurm's commands go through slurm_runner.h).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace sweep {

// Of each stream, as much as a job's is kept, or with Keep::all up to
// all_bytes; COMPLETE says whether that was all of it.
enum class Keep { some, all };
constexpr std::size_t all_bytes = 64 << 20;
struct Captured {
  int status = -1;
  std::string out;
  std::string err;
  bool complete = true;
};
// Runs ARGV with the variables of ADDED in its environment, killed after
// SECONDS, its streams read a little longer.
Captured capture(const std::vector<std::string> &argv, double seconds,
                 Keep keep = Keep::some,
                 const std::vector<std::string> &added = {});

} // namespace sweep
