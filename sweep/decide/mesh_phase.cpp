/*
 * Runs the sweep's meshes wave by wave and files each try they report under its pair's record.
 * run_meshes_of asks MeshSplit for waves until it gives an empty one. It stops early when
 * stopped() says so or when a wave's bound would carry the time spent past mesh_budget. Each run
 * goes to Phase, which judges tries one mesh round at a time, pads the told line for unreported
 * pairs, and tallies the launch. MeshSplit is told of each ending before it plans the next wave.
 */
#include "decide/mesh_phase.h"

#include <algorithm>
#include <map>
#include <utility>

namespace sweep {

namespace {

using PairKey = std::pair<std::string, std::string>;

// A wave's longest bound.
double bound_of(const MeshPlan &plan, const std::vector<MeshTask> &wave) {
  // A wave lasts as long as its slowest mesh, so its longest bound is taken, plus job_ending for
  // that mesh being ended as late as allowed.
  double longest = 0;
  for (const auto &task : wave) {
    longest = std::max(
        longest,
        mesh_bound(plan, Shape{task.kind, task.nodes.size(), task.first}));
  }
  return longest + job_ending;
}

class Phase {
public:
  Phase(std::vector<PairRecord> &records, MeshSummary &summary,
        const JudgeTries &judge)
      : records_(records), summary_(summary), judge_(judge) {
    // Both orders of a pair map to its record, so a try reported either way round finds it.
    for (std::size_t index = 0; index < records.size(); ++index) {
      const Pair &pair = records[index].pair;
      record_of_[{pair.first, pair.second}] = index;
      record_of_[{pair.second, pair.first}] = index;
    }
  }

  // Puts RUN's tries to their records, judged a round of the mesh at a
  // time; what the wave's line says of them goes to LINE and SAID.
  void take(const MeshTask &task, MeshRun &run, int number, Round &line,
            std::vector<Attempt> &said) {
    std::map<std::size_t, std::vector<std::size_t>> by_round;
    // Tries are grouped by the mesh's own round, and judge sees each group only once all its tries
    // are stored. std::map yields the rounds in ascending order, so the line lists pairs round by
    // round.
    for (auto &tried : run.tries) {
      const auto found = record_of_.find({tried.pair.first, tried.pair.second});
      if (found == record_of_.end()) {
        continue; // a ring's part closes on a pair that is none of its
      }
      tried.attempt.round = number;
      records_[found->second].attempts.push_back(std::move(tried.attempt));
      by_round[tried.round].push_back(found->second);
    }
    for (const auto &[round, indices] : by_round) {
      judge_(indices);
      for (const std::size_t index : indices) {
        line.push_back(records_[index].pair);
        said.push_back(records_[index].attempts.back());
      }
    }
    // A pair the mesh did not report counts as cut short on the line.
    Attempt unreported;
    unreported.verdict = Verdict::not_run;
    // run.pairs is how many pairs the mesh was to run, and each missing try adds an empty pair and
    // a not_run attempt. With 6 pairs and 4 tries, two entries are padded.
    for (std::size_t left = run.tries.size(); left < run.pairs; ++left) {
      line.push_back({});
      said.push_back(unreported);
    }
    tally(task, run);
  }

private:
  void tally(const MeshTask &task, const MeshRun &run) {
    // The summary's status comes from the first launch and its problem from the first non-empty
    // one, while reported and unreadable add up over every launch.
    if (summary_.launches.empty()) {
      summary_.status = run.status;
    }
    if (summary_.problem.empty()) {
      summary_.problem = run.problem;
    }
    summary_.reported += run.reported;
    summary_.unreadable += run.unreadable;
    summary_.launches.push_back({task.nodes.size(), task.kind, task.why,
                                 start_of(run), run.pairs, run.reported,
                                 run.seconds, run.status});
  }

  std::vector<PairRecord> &records_;
  MeshSummary &summary_;
  const JudgeTries &judge_;
  std::map<PairKey, std::size_t> record_of_;
};

} // namespace

bool run_meshes_of(
    const MeshPhase &phase, std::vector<PairRecord> &records, int &rounds,
    MeshSummary &summary, const JudgeTries &judge,
    const std::function<bool()> &stopped,
    const std::function<void(int, const Round &, const std::vector<Attempt> &)>
        &told) {
  MeshSplit split(phase.nodes, phase.pattern, phase.plan.split);
  Phase taking(records, summary, judge);
  const double budget = mesh_budget(phase.plan, phase.nodes.size());
  for (auto wave = split.next(); !wave.empty(); wave = split.next()) {
    if (stopped()) {
      return false;
    }
    // The first wave always runs, whatever its bound. A later wave is skipped, with out_of_time
    // set, when the seconds so far plus its bound pass the budget.
    if (!summary.launches.empty() &&
        summary.seconds + bound_of(phase.plan, wave) > budget) {
      summary.out_of_time = true;
      break;
    }
    auto runs = phase.run(wave);
    const int number = ++rounds;
    Round line;
    std::vector<Attempt> said;
    double longest = 0;
    // Runs are matched to tasks by index, and only as far as the shorter of the two lists goes.
    for (std::size_t i = 0; i < wave.size() && i < runs.size(); ++i) {
      taking.take(wave[i], runs[i], number, line, said);
      split.ended(wave[i], runs[i]);
      longest = std::max(longest, runs[i].seconds);
    }
    // Meshes in a wave run side by side, so a wave costs its longest run, and the waves' costs add
    // up one after another.
    summary.seconds += longest;
    told(number, line, said);
  }
  summary.holders.assign(split.holders().begin(), split.holders().end());
  summary.left = split.left();
  // A stop that comes after the last wave still returns false.
  return !stopped();
}

} // namespace sweep
