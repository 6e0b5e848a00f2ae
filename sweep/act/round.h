// Running the jobs of a round side by side (job_run.h): one job a pair,
// one rank on each of its nodes; and ending, after the reports, what a
// stop left running.
#pragma once

#include "act/flavour.h"
#include "act/job_run.h"
#include "act/spawn.h"
#include "decide/schedule.h"
#include "decide/verdict.h"

#include <memory>
#include <string>
#include <vector>

namespace sweep {

class Rounds {
public:
  // KIND starts each step's number in its name ("alone"), so that no two
  // Rounds name a step alike.
  Rounds(const Launch &launch, const Environment &environment,
         std::string kind = "");
  Rounds(const Rounds &) = delete;
  Rounds &operator=(const Rounds &) = delete;
  Rounds(Rounds &&) = delete;
  Rounds &operator=(Rounds &&) = delete;
  // Ends what is left, as end_all() does.
  ~Rounds();

  // Runs the jobs of ROUND, at most launch.parallel at once, and says how
  // each ended (JobRun::run). When the sweep is to stop, it returns at
  // once; end_all() then ends what is still running, so that the reports
  // can be written first.
  std::vector<Outcome>
  run(const Round &round,
      const std::function<void(const Headway &)> &told = {});
  // Runs SPECS as run() runs a round's pairs, calling TICK as they run.
  std::vector<Outcome>
  run_jobs(std::vector<JobSpec> specs,
           const std::function<void(const JobRun &)> &tick = {});
  // Ends whatever a round cut short left running, within its bounds; a
  // second signal kills it all at once.
  void end_all();
  // The steps that would not go, each with why.
  [[nodiscard]] const std::vector<std::string> &stuck_steps() const {
    return stuck_;
  }

private:
  const Launch &launch_;
  const Environment &environment_;
  std::unique_ptr<JobRun> left_; // a run cut short, still ending
  std::string kind_;
  std::vector<std::string> stuck_;
  unsigned long steps_ = 0; // the pairs' steps so far, each its number
};

} // namespace sweep
