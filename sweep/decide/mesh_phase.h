// The sweep's meshes, first: the pattern in one job, split where it is
// held (mesh_split.h), each wave of meshes side by side, every try they
// report put to its pair's record; within a time budget that the worst
// case counts (budget.h).
#pragma once

#include "decide/budget.h"
#include "decide/mesh_split.h"
#include "decide/mesh_tally.h"
#include "decide/verdict.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace sweep {

// One mesh launched, as the reports list it.
struct MeshLaunch {
  std::size_t nodes = 0;
  Shape::Kind kind = Shape::Kind::all;
  std::string why;
  MeshStart start = MeshStart::whole;
  std::size_t pairs = 0;
  std::size_t reported = 0;
  double seconds = 0;
  int status = -1;
};

// What the meshes came to, in all.
struct MeshSummary {
  std::size_t reported = 0;   // lines of pairs read
  std::size_t unreadable = 0; // lines that could not be
  double seconds = 0;         // the waves', one after another
  int status = -1;            // the first mesh's
  std::string problem;        // the first why a mesh was trusted for nothing
  std::vector<MeshLaunch> launches;
  std::vector<std::string> holders; // nodes that held every mesh they were in
  std::vector<std::string> left;    // held parts left to jobs, and why
  bool out_of_time = false;         // splitting stopped at its budget
};

// Runs one wave of meshes side by side: what each came to, in order.
using RunMeshes =
    std::function<std::vector<MeshRun>(const std::vector<MeshTask> &tasks)>;
// Judges the tries just put to RECORDS (the indices), as a round's.
using JudgeTries = std::function<void(const std::vector<std::size_t> &tries)>;

struct MeshPhase {
  const std::vector<std::string> &nodes; // the pattern's order
  Pattern pattern;
  const MeshPlan &plan;
  const RunMeshes &run;
};

// Runs the meshes, a round number each wave (counted on from ROUNDS), and
// puts each try to its pattern pair's record in RECORDS; TOLD(number,
// pairs, tries) after each wave. False when STOPPED stopped it.
bool run_meshes_of(
    const MeshPhase &phase, std::vector<PairRecord> &records, int &rounds,
    MeshSummary &summary, const JudgeTries &judge,
    const std::function<bool()> &stopped,
    const std::function<void(int, const Round &, const std::vector<Attempt> &)>
        &told);

} // namespace sweep
