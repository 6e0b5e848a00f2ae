// The sweep as a whole: the pattern's rounds, then the tries again of the
// pairs that did not pass, then the confirmation of each failing node with
// a known-good partner, until the evidence is in or the sweep is stopped.
#pragma once

#include "decide/alone.h"
#include "decide/budget.h"
#include "decide/confirm.h"
#include "decide/mesh_phase.h"
#include "decide/mesh_tally.h"
#include "decide/schedule.h"
#include "decide/slow.h"
#include "decide/verdict.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sweep {

// Confirmation rounds at most: a node still waiting for a free known-good
// partner after them keeps the evidence it has.
constexpr int most_confirmation_rounds = 3;

struct Plan {
  std::vector<std::string> nodes;
  Pattern kind = Pattern::ring;
  std::vector<Round> pattern;
  int retries = 1;
  double timeout = 30;
  PartnerRank rank = [](const std::string &, const std::string &) { return 0; };
  // Where each pair runs the probe, not exchange: what makes a try slow,
  // against the tries of its class (slow.h).
  std::optional<SlowLimits> slow;
  PairClass pair_class = [](const Pair &) { return 0; };
  // Where the pattern runs in meshes first (mesh_phase.h), and only there
  // when MESH_ONLY: no job a pair after them.
  RunMeshes run_meshes;
  MeshPlan mesh;
  bool mesh_only = false;
  // Where the rounds' candidates are measured alone (alone.h): its plan,
  // and the run of a round of one pair, alone.
  std::optional<AlonePlan> alone;
  std::function<std::vector<Outcome>(const Round &round)> run_alone;
  [[nodiscard]] bool measured() const { return slow.has_value(); }
};

// Runs one round of disjoint pairs and says how each job ended, in order.
using RunRound = std::function<std::vector<Outcome>(const Round &round)>;
// Told after each round: its number, what it was for ("pattern", "retry",
// "confirmation") and what its tries came to.
using Progress =
    std::function<void(int number, const char *kind, const Round &round,
                       const std::vector<Attempt> &tries)>;

struct Swept {
  std::vector<PairRecord> records; // every pattern pair, then confirmations
  bool complete = true;            // false when stopped before the end
  int rounds = 0;
  std::optional<MeshSummary> mesh;   // what the meshes came to
  std::optional<AloneSummary> alone; // where pairs were measured alone
  std::map<int, Medians> fabric;     // where measured (SlowJudge::fabric)
};

// With a mesh, the pattern runs first in one job of every pair; the pairs
// it did not pass (failed, slow, unreported) then run as jobs of their own:
// a pattern round it passed none of as the round it is, the rest packed
// into rounds where no node is twice. Each pattern round is tried again
// as a round of its own, with just its pairs that did not pass, up to
// RETRIES times; so that no retry round holds more than the round it came
// from, and the worst case stays the pattern's (see budget.h). With the
// mesh alone, its tries are all: nothing is tried again or confirmed.
// Measuring alone, the candidates of the rounds are measured alone after
// the retries, and the confirmation pairs of slow nodes after each of
// their rounds (alone.h).
Swept run_sweep(const Plan &plan, const RunRound &run_round,
                const std::function<bool()> &stopped, const Progress &progress);

} // namespace sweep
