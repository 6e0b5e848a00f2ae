// The command line: every option checked, every number within its range.
#pragma once

#include "given/choices.h"
#include "given/diagnostics.h"
#include "given/program.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace sweep {

// Pairs at once when --parallel is not given: each is a launcher on the
// sweep's host, and 64 keep them small while a ring of 1,000 nodes still
// ends in minutes.
constexpr std::size_t default_parallel = 64;

struct Options {
  Pattern pattern = Pattern::ring;
  double timeout = 30;
  int retries = 1;
  std::size_t parallel = default_parallel;
  std::size_t worst_case = 0; // nodes to give the worst case for, or 0
  std::string json;
  std::string junit;
  std::string html;
  std::string metrics;
  // The history kept (empty: none), how many past sweeps a part is held
  // to, and the share of them below which it is degraded.
  std::string history;
  std::size_t history_depth = 10;
  double slower_than_it_was = 0.85;
  TreeChoice tree = TreeChoice::slurm;
  std::string topology; // with TreeChoice::file
  DrainMode drain = DrainMode::off;
  std::size_t drain_max = 0; // 0: the default
  bool verbose = false;
  std::optional<Mpi> mpi;
  std::vector<std::string> hosts;
  std::string hostfile;
  std::string program;        // exchange, run when not measuring
  bool program_given = false; // named on the command line
  // Measuring: the probe (empty: beside the sweep), and its verdicts.
  bool measure = true;
  std::string probe;
  double measure_time = 0.2;
  // The bars of a slow pair, where given (decide/plan.h gives the
  // defaults), and the most pairs measured alone.
  std::optional<double> slow_bandwidth;
  std::optional<double> slow_latency;
  std::size_t alone = 16;
  std::optional<double> min_bandwidth;
  std::optional<double> max_latency;
  bool drain_slow = false;
  EngineChoice engine = EngineChoice::automatic;
  std::string mesh;       // the mesh's program (empty: beside the sweep)
  bool mesh_split = true; // a mesh that cannot start is split
  double mesh_start = 20; // seconds its ranks may take to start, and more
  bool quiet = false;     // no progress on standard error
};

// The options, or what to print and the status to exit with: help (0), or
// one line on bad usage (2).
struct Parsed {
  std::optional<Options> options;
  ExitStatus status = ExitStatus::clear;
  std::string message;
};
Parsed parse_options(int argc, const char *const *argv,
                     const std::string &default_program);

} // namespace sweep
