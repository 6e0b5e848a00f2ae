// What a sweep came to, put together for every report (tell/), and the
// status it ends with: decided from what was given and found, touching
// nothing.
#pragma once

#include "decide/blame.h"
#include "decide/degraded.h"
#include "decide/drain_plan.h"
#include "decide/mesh_tally.h"
#include "decide/slow.h"
#include "decide/sweeper.h"
#include "decide/verdict.h"
#include "given/diagnostics.h"
#include "given/options.h"
#include "given/topology.h"
#include "given/tree_source.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sweep {

// What the sweep itself cost, not its jobs: for sizing it at scale.
struct Usage {
  double wall_seconds = 0;
  double cpu_seconds = 0; // its own, user and system
  long max_rss_kib = 0;   // its own peak resident memory
  std::size_t max_descriptors = 0;
};

// Where and when the sweep ran: its start and end on the wall clock, the
// Slurm job it ran in (empty outside one), the host it ran on.
struct Occasion {
  std::chrono::system_clock::time_point started;
  std::chrono::system_clock::time_point ended;
  std::string job_id;
  std::string host;
};

struct Report {
  Options options; // as given
  Occasion occasion;
  std::size_t nodes = 0;
  std::vector<std::string> node_order; // as swept: by switch, with a tree
  std::vector<std::string> duplicates; // hosts given again, dropped
  Topology topology;
  // Where the tree came from, and why a tree could not be used, or empty.
  TreeSource topology_source = TreeSource::nowhere;
  std::string topology_problem;
  std::vector<PairRecord> records;
  Findings findings;
  bool complete = true;
  int signal = 0; // the signal that interrupted the sweep, or 0
  Usage usage;
  DrainReport drain;
  std::vector<std::string> stuck_steps; // that would not go, with why
  double worst_case_seconds = 0;
  // Whether each pair ran the probe, and the fabric its pattern measured,
  // by class (slow.h: 0 inside a switch or all, 1 across).
  bool measured = false;
  std::map<int, Medians> fabric;
  // How the pairs ran, and what the meshes came to.
  EngineChoice engine = EngineChoice::pairs;
  std::optional<MeshSummary> mesh;
  std::optional<AloneSummary> alone; // where pairs were measured alone
  // With a history: the parts slower than they were (decide/degraded.h).
  std::optional<std::vector<Degraded>> degraded;
  // With a history: each node's bandwidth in its last sweeps, oldest
  // first, then in this one.
  std::map<std::string, std::vector<double>> node_past;
};

// What a sweep that ran is given to report on.
struct Sweep {
  const Options &options;
  const std::vector<std::string> &nodes; // as swept
  const std::vector<std::string> &duplicates;
  const TreeFound &tree;
  EngineChoice engine;
  double worst_case_seconds;
};
// The report of SWEEP, which came to SWEPT; COMPLETE unless the sweep
// itself failed or was stopped by SIGNAL. Its findings are the evidence's
// (blame.h); with the mesh alone, what it did not report is undetermined.
Report assemble(const Sweep &sweep, Swept swept, bool complete, int signal);

struct Counts {
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t flaky = 0;
  std::size_t hung = 0;
  std::size_t not_run = 0;
  std::size_t slow = 0;
};
Counts count(const std::vector<PairRecord> &records);
// Whether the sweep ran to its end and found nothing to blame.
bool all_clear(const Report &report);

// The status a sweep ends with: usage when it could not go on (FAILED),
// signalled plus the signal, a global fault, found, or with nothing to
// blame report_lost when LOST reports could not be written, else clear.
int exit_status(const Report &report, bool failed, std::size_t lost);

} // namespace sweep
