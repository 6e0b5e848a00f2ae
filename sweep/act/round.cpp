/*
 * Runs pair jobs in rounds through JobRun, naming each step with the sweep's prefix, KIND and a
 * number that keeps rising across all rounds. A run cut short by a stop is kept in left_, so that
 * the reports can be written before end_all() ends it; stuck steps are gathered from every run.
 */
#include "act/round.h"

#include "act/steps.h"
#include "act/stop.h"

#include <utility>

namespace sweep {

Rounds::Rounds(const Launch &launch, const Environment &environment,
               std::string kind)
    : launch_(launch), environment_(environment), kind_(std::move(kind)) {}

Rounds::~Rounds() { end_all(); }

std::vector<Outcome>
Rounds::run(const Round &round,
            const std::function<void(const Headway &)> &told) {
  std::vector<JobSpec> specs;
  for (const auto &pair : round) {
    JobSpec spec;
    // steps_ carries over between rounds: after a round of three pairs, the next round's first
    // step is number 4.
    spec.step = step_prefix() + kind_ + std::to_string(++steps_);
    spec.argv = job_command(launch_, pair, spec.step);
    spec.bound = launch_.timeout;
    spec.name = "pair " + pair.first + "-" + pair.second;
    specs.push_back(std::move(spec));
  }
  if (!told) {
    return run_jobs(std::move(specs));
  }
  return run_jobs(std::move(specs),
                  [&told](const JobRun &run) { told(run.headway()); });
}

std::vector<Outcome>
Rounds::run_jobs(std::vector<JobSpec> specs,
                 const std::function<void(const JobRun &)> &tick) {
  auto running =
      std::make_unique<JobRun>(launch_, std::move(specs), environment_);
  auto outcomes = running->run(tick);
  if (stopping()) {
    // Its jobs are still being ended: end_all() sees to them, after the
    // reports.
    left_ = std::move(running);
  } else {
    stuck_.insert(stuck_.end(), running->stuck().begin(),
                  running->stuck().end());
  }
  return outcomes;
}

void Rounds::end_all() {
  // With nothing cut short this does nothing, so the destructor's call after an explicit one is
  // harmless.
  if (!left_) {
    return;
  }
  left_->finish();
  stuck_.insert(stuck_.end(), left_->stuck().begin(), left_->stuck().end());
  left_.reset(); // kills and reaps whatever is left
}

} // namespace sweep
