// How long a sweep can take at worst. The launching code ends jobs within
// the bounds named here, and the worst case is counted from the same
// numbers, so the two cannot drift apart.
#pragma once

#include "decide/schedule.h"
#include "given/options.h"
#include "given/slurm.h"

#include <cstddef>
#include <string>
#include <vector>

namespace sweep {

// Past a job's bound: mpiexec is left this long to end the job by its own
// bound; a step still there this long after srun was told to end it is
// looked for; whatever is left of a job this long after its bound is
// killed; a launcher's streams are read this long after it ended.
constexpr double mpiexec_own_bound = 3;
constexpr double step_check = 3;
constexpr double last_resort = 10;
constexpr double streams_after_end = 2;
// A job that said all it will (the mesh, every rank's last line) is left
// this long to end on its own before it is ended.
constexpr double said_all_grace = 3;
// The sweep's own Slurm commands: squeue and scancel while steps are
// cancelled, the stuck steps of a round gathered this long first, and a
// step that is not gone this long after it was first looked for is
// reported as one that would not go; scontrol, squeue and sacctmgr when
// asked about the allocation, its tree, its time and its nodes take
// query_bound (given/slurm.h).
constexpr double helper_bound = 10;
constexpr double gather_steps = 0.25;
constexpr double cancel_bound = 30;
// The most a job's ending takes past its bound, its step made sure of.
constexpr double job_ending = last_resort + streams_after_end + gather_steps +
                              cancel_bound + helper_bound + streams_after_end;

// The pairs of each round of PATTERN over NODES nodes.
std::vector<std::size_t> round_sizes(Pattern pattern, std::size_t nodes);

// One job of every pair (exchange-mesh): its program, its pattern, each
// pair's bound once its partner answered, how far apart its ranks may
// start, and its measuring.
struct MeshPlan {
  std::string program;
  bool all = false;
  bool split = true; // a mesh that cannot start is split
  double pair_bound = 4;
  double start_allowance = 10;
  double launch_base = 10; // the launch's, beside a second a hundred ranks
  bool measure = true;
  double measure_time = 0.2;
};
// Between two rounds' marks of the mesh: the pair's bound and this margin
// for the ranks' clocks.
constexpr double mark_margin = 0.5;
// How long the launcher may take to start every rank of NODES, and every
// rank to join the job and say where it runs.
double launch_allowance(const MeshPlan &plan, std::size_t nodes);
// The mesh's start: by then it has said where all its ranks run, or
// reported a pair, or it is held and ended.
double mesh_start_bound(const MeshPlan &plan, std::size_t nodes);
// The bound of the whole job of SHAPE (of NODES of the plan's pattern):
// its launch, its ranks' starts, every round's mark and the last rank's
// leaving.
double mesh_bound(const MeshPlan &plan, const Shape &shape);
double mesh_bound(const MeshPlan &plan, std::size_t nodes);
// How long the meshes of a sweep over NODES may take in all, split
// (decide/mesh_split.h) or not: no wave of them starts unless it can end
// within it.
double mesh_budget(const MeshPlan &plan, std::size_t nodes);
// The mesh's bound of a pair, from the sweep's bound and its measuring.
double mesh_pair_bound(double timeout, bool measure, double measure_time);

// Measuring pairs alone (alone.h): the most candidates, and as many
// confirmation pairs; each job's bound and how long it measures; and the
// seconds of jobs alone in all, past which no job starts.
struct AlonePlan {
  std::size_t most = 16;
  double measure_time = 0.5;
  double job_bound = 15;
  double budget = 0;
};
// Alone, a pair measures longer than in the rounds: two and a half times
// as long, half a second at least.
double alone_measure_time(double measure_time);
// A job alone is bounded by the launch's allowance and ten times its
// measure, within the sweep's bound.
double alone_job_bound(double timeout, double measure_time);
// The jobs alone of a sweep in all: every pair it may measure, a turn of
// two jobs each, at their bound; later turns run within it as jobs end
// sooner than their bound.
double alone_budget(std::size_t most, double job_bound);
// The jobs alone as OPTIONS make them: --alone, --timeout, --measure-time.
AlonePlan alone_plan(const Options &options);

struct Budget {
  std::size_t nodes = 0;
  std::size_t parallel = 0; // pairs at once; 0: a whole round at once
  int retries = 1;
  double timeout = 30;
  bool steps = false;         // pairs are srun steps, which may need cancelling
  std::size_t drain_most = 0; // nodes --drain may drain; 0 without --drain
  double mesh_seconds = 0;    // the meshes' budget first (mesh_budget), or 0
  bool measured = false;      // a slow pair is tried at least twice
  double alone_seconds = 0;   // the budget of jobs alone, or 0
};

// The worst case, in seconds, of a sweep whose pattern has ROUNDS: every
// try runs to its bound and is then ended as late as the bounds above
// allow. A round is W waves of at most K pairs, each wave a slot of
// S = T + last_resort + streams_after_end, and with steps a tail of
// E = gather_steps + cancel_bound + helper_bound + streams_after_end for
// the steps that would not go. Each round is tried 1 + R times (retries
// keep to their round's pairs), and so is each of the confirmation rounds,
// of at most N/2 pairs:
//   (1 + R) * (sum over rounds (W * S + E) + C * (ceil(N/2/K) * S + E))
// with C = most_confirmation_rounds; plus Slurm's answers: the allocation's
// nodes, its tree and its time left before, and with --drain the check of
// the right to drain and the nodes' states, then one update a node; with
// a mesh first, its bound, ended as a pair's job is; and measuring alone,
// its budget and a slot and tail more for its last job.
double worst_case_seconds(const std::vector<std::size_t> &rounds,
                          const Budget &budget);

} // namespace sweep
