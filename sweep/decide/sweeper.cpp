#include "decide/sweeper.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <numeric>
#include <set>
#include <utility>

namespace sweep {

namespace {

class Sweeper {
public:
  Sweeper(const Plan &plan, const RunRound &run_round,
          const std::function<bool()> &stopped, const Progress &progress)
      : plan_(plan), run_round_(run_round), stopped_(stopped),
        progress_(progress) {
    if (plan.slow) {
      judge_.emplace(*plan.slow, plan.pair_class);
      if (plan.alone && plan.run_alone) {
        alone_.emplace(*plan.slow, plan.pair_class, *plan.alone,
                       [this](const Pair &pair) { return alone(pair); });
      }
    }
  }

  Swept run() {
    // Every pattern pair has its record from the start, so that pairs a
    // stopped sweep never ran are reported too.
    std::vector<std::vector<std::size_t>> pattern;
    std::transform(plan_.pattern.begin(), plan_.pattern.end(),
                   std::back_inserter(pattern),
                   [&](const Round &round) { return add_all(round, false); });
    if (plan_.run_meshes) {
      if (!meshes()) {
        return finish(false);
      }
      if (plan_.mesh_only) {
        return finish(true);
      }
    }
    // A round the mesh passed none of runs as the pattern's, its pairs
    // measured side by side; what the mesh left of the others (a few pairs
    // of many rounds) runs packed into as few rounds as their nodes allow.
    std::vector<std::size_t> left;
    bool stopped =
        std::any_of(pattern.begin(), pattern.end(), [&](const auto &round) {
          const auto due = due_of(round);
          if (plan_.run_meshes && passed_any(round)) {
            left.insert(left.end(), due.begin(), due.end());
            return false;
          }
          return !run(due, "pattern", true);
        });
    const auto packed = pack(left);
    stopped = stopped ||
              std::any_of(packed.begin(), packed.end(), [&](const auto &round) {
                return !run(round, "after mesh");
              });
    if (stopped || !retry(pattern) || !settle(false)) {
      return finish(false);
    }
    std::set<std::string> tried;
    for (int number = 0; number < most_confirmation_rounds; ++number) {
      const auto confirming =
          confirmation_round(swept_.records, plan_.nodes, tried, plan_.rank);
      if (confirming.empty()) {
        break;
      }
      const std::vector<std::vector<std::size_t>> round{
          add_all(confirming, true)};
      if (!run(round.front(), "confirmation") || !retry(round) ||
          !settle(true, round.front())) {
        return finish(false);
      }
    }
    return finish(true);
  }

private:
  // Records for PAIRS, and their indices.
  std::vector<std::size_t> add_all(const std::vector<Pair> &pairs,
                                   bool confirmation) {
    std::vector<std::size_t> indices;
    for (const auto &pair : pairs) {
      indices.push_back(swept_.records.size());
      swept_.records.push_back({pair, confirmation, {}});
    }
    return indices;
  }

  Swept finish(bool complete) {
    swept_.complete = complete && !stopped_();
    if (judge_) {
      swept_.fabric = judge_->fabric(swept_.records);
    }
    if (alone_) {
      swept_.alone = alone_->summary();
    }
    return std::move(swept_);
  }

  // The candidates so far measured alone, or the confirmation pairs of
  // CONFIRMING; false when the sweep was stopped.
  bool settle(bool confirmations, std::vector<std::size_t> confirming = {}) {
    if (!alone_ || stopped_()) {
      return !stopped_();
    }
    if (!confirmations) {
      judge_->screen_again(swept_.records);
      confirming.resize(swept_.records.size());
      std::iota(confirming.begin(), confirming.end(), std::size_t{0});
    }
    // Every job alone of one settling is one round, told once.
    alone_round_ = swept_.rounds + 1;
    const std::size_t jobs = alone_->summary().jobs;
    const auto tried =
        alone_->settle(swept_.records, confirming, confirmations);
    if (alone_->summary().jobs > jobs) {
      swept_.rounds = alone_round_;
      Round pairs;
      std::vector<Attempt> tries;
      for (const std::size_t index : tried) {
        pairs.push_back(swept_.records[index].pair);
        tries.push_back(swept_.records[index].attempts.back());
      }
      progress_(alone_round_, "alone", pairs, tries);
    }
    return !stopped_();
  }

  // One pair's job alone, a part of the round alone_round_.
  Attempt alone(const Pair &pair) {
    const int number = alone_round_;
    const Round round{pair};
    const auto outcomes = plan_.run_alone(round);
    Outcome outcome;
    if (outcomes.empty()) {
      outcome.cut_short = true;
    } else {
      outcome = outcomes.front();
    }
    Attempt attempt =
        sweep::judge(outcome, plan_.alone->job_bound, plan_.measured());
    attempt.round = number;
    attempt.engine = Engine::alone;
    return attempt;
  }

  void judge(const std::vector<std::size_t> &round, bool pattern) {
    if (judge_) {
      judge_->judge(swept_.records, round, pattern);
    }
  }

  // The pattern in meshes first, split where held (mesh_phase.h); false
  // when the sweep was stopped.
  bool meshes() {
    if (stopped_()) {
      return false;
    }
    swept_.mesh.emplace();
    return run_meshes_of(
        {plan_.nodes, plan_.kind, plan_.mesh, plan_.run_meshes}, swept_.records,
        swept_.rounds, *swept_.mesh,
        [&](const std::vector<std::size_t> &tries) { judge(tries, true); },
        stopped_,
        [&](int number, const Round &round, const std::vector<Attempt> &said) {
          progress_(number, "mesh", round, said);
        });
  }

  // The records PAIRS as schedule's pack() rounds their pairs: each
  // pattern pair has one record, so a pair names its record.
  std::vector<std::vector<std::size_t>>
  pack(const std::vector<std::size_t> &pairs) const {
    std::map<std::pair<std::string, std::string>, std::size_t> record_of;
    Round all;
    for (const std::size_t index : pairs) {
      const Pair &pair = swept_.records[index].pair;
      record_of[{pair.first, pair.second}] = index;
      all.push_back(pair);
    }
    std::vector<std::vector<std::size_t>> rounds;
    for (const auto &round : sweep::pack(all)) {
      auto &indices = rounds.emplace_back();
      std::transform(round.begin(), round.end(), std::back_inserter(indices),
                     [&](const Pair &pair) {
                       return record_of.at({pair.first, pair.second});
                     });
    }
    return rounds;
  }

  // The pairs of ROUND with no fast try yet.
  std::vector<std::size_t> due_of(const std::vector<std::size_t> &round) {
    std::vector<std::size_t> due;
    std::copy_if(
        round.begin(), round.end(), std::back_inserter(due),
        [&](std::size_t index) { return !ever_fast(swept_.records[index]); });
    return due;
  }
  bool passed_any(const std::vector<std::size_t> &round) {
    return std::any_of(round.begin(), round.end(), [&](std::size_t index) {
      return ever_fast(swept_.records[index]);
    });
  }

  // The pairs of ROUNDS that are due another try, each round's as a round
  // of its own, until none is due; false when the sweep was stopped.
  bool retry(const std::vector<std::vector<std::size_t>> &rounds) {
    // A slow pair gets one more try even without retries (confirm.h).
    const int passes = std::max(plan_.retries, plan_.measured() ? 1 : 0);
    for (int pass = 0; pass < passes; ++pass) {
      const auto due = retries_due(swept_.records, plan_.retries);
      const std::set<std::size_t> due_set(due.begin(), due.end());
      for (const auto &round : rounds) {
        std::vector<std::size_t> again;
        std::copy_if(round.begin(), round.end(), std::back_inserter(again),
                     [&](std::size_t index) { return due_set.count(index); });
        if (!again.empty() && !run(again, "retry")) {
          return false;
        }
      }
    }
    return true;
  }

  // Runs the pairs of one round (of the pattern's when PATTERN); false
  // when the sweep was stopped.
  bool run(const std::vector<std::size_t> &indices, const char *kind,
           bool pattern = false) {
    if (stopped_()) {
      return false;
    }
    if (indices.empty()) {
      return true;
    }
    Round round;
    std::transform(
        indices.begin(), indices.end(), std::back_inserter(round),
        [&](std::size_t index) { return swept_.records[index].pair; });
    const int number = ++swept_.rounds;
    const auto outcomes = run_round_(round);
    std::vector<Attempt> tries;
    for (std::size_t i = 0; i < indices.size(); ++i) {
      Outcome outcome;
      if (i < outcomes.size()) {
        outcome = outcomes[i];
      } else {
        outcome.cut_short = true;
      }
      Attempt attempt = sweep::judge(outcome, plan_.timeout, plan_.measured());
      attempt.round = number;
      swept_.records[indices[i]].attempts.push_back(std::move(attempt));
    }
    judge(indices, pattern);
    std::transform(indices.begin(), indices.end(), std::back_inserter(tries),
                   [&](std::size_t index) {
                     return swept_.records[index].attempts.back();
                   });
    progress_(number, kind, round, tries);
    return !stopped_();
  }

  const Plan &plan_;
  const RunRound &run_round_;
  const std::function<bool()> &stopped_;
  const Progress &progress_;
  std::optional<SlowJudge> judge_;
  std::optional<AloneJudge> alone_;
  int alone_round_ = 0;
  Swept swept_;
};

} // namespace

Swept run_sweep(const Plan &plan, const RunRound &run_round,
                const std::function<bool()> &stopped,
                const Progress &progress) {
  return Sweeper(plan, run_round, stopped, progress).run();
}

} // namespace sweep
