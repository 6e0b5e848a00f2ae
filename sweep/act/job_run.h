// Running jobs side by side, at most so many at once, each bounded in
// time, and ending whatever outlives its bound (ending.h): only what the
// sweep started. A round of pairs is such a run (round.h), and so is the
// mesh's one job (mesh.h).
#pragma once

#include "act/cancel.h"
#include "act/ending.h"
#include "act/flavour.h"
#include "act/watch.h"
#include "decide/headway.h"
#include "decide/verdict.h"

#include <functional>
#include <queue>
#include <string>
#include <string_view>
#include <vector>

namespace sweep {

// One job to run: its command, the step it is (inside an allocation), its
// bound, a name for --verbose, and where its standard output goes as it
// comes (kept, bounded, when none).
struct JobSpec {
  std::vector<std::string> argv;
  std::vector<std::string> environment; // NAME=VALUE its own, besides
  std::string step;
  double bound = 30;
  std::string name;
  std::function<void(std::string_view)> sink;
  // When set, the job must have STARTED by START_BOUND, or it is ended
  // then as at its bound.
  std::function<bool()> started;
  double start_bound = 0;
  // When set and true, the job has said all it will: if it has not ended
  // a few seconds later, it is ended as at its bound, but not counted
  // past it.
  std::function<bool()> finished;
};

class JobRun {
public:
  JobRun(const Launch &launch, std::vector<JobSpec> specs,
         const Environment &environment);

  // Until every job has ended and every step that had to be ended is made
  // sure of (cancel.h), or until the sweep is to stop (stop.h): then the
  // jobs still running are sent their end and cut short, and those not
  // started never will be. When the sweep itself cannot start a job (out
  // of descriptors or processes), that is no job's failure: the sweep
  // fails so. How each job ended, in order. TICK, when set, is called
  // each time the run has looked at its jobs.
  std::vector<Outcome>
  run(const std::function<void(const JobRun &)> &tick = {});
  // After a stop: ends every job and makes sure of its step, within the
  // bounds; asked to stop twice, kills at once and waits for nothing more.
  void finish();
  // The steps that would not go, each with why.
  [[nodiscard]] const std::vector<std::string> &stuck() const {
    return canceller_.stuck();
  }
  // How far it has got: jobs ended (and of them with a status not 0),
  // running, and seconds to the latest bound of those running.
  [[nodiscard]] Headway headway() const;

private:
  struct Job {
    std::size_t process = Watch::none;
    std::string step;
    Stage stage = Stage::running;
    Clock::time_point next; // when it is looked at again
    bool timed_out = false;
    bool cut_short = false;
    bool ended_by_us = false;
    bool done = false;
    bool said_all = false;         // its spec's finished() came true
    Clock::time_point said_all_by; // then it is ended, if still there
    Outcome outcome;
  };

  [[nodiscard]] bool jobs_ended() const;
  [[nodiscard]] bool ended() const;
  std::vector<Outcome> outcomes();
  void heed_stops();
  void begin(std::size_t index);
  void schedule(std::size_t index, Clock::time_point when);
  double until_next();
  void take_step(std::size_t index, EndingStep step);
  void terminate(std::size_t index);
  void kill_now(Job &job);
  void stop(std::size_t index);
  void due(std::size_t index);
  bool keeps_running(std::size_t index);
  void tend();
  void end_finished();
  void finish_if_ended(std::size_t index, Clock::time_point now);

  const Launch &launch_;
  const std::vector<JobSpec> specs_; // its own: it may outlive the caller
  const Environment &environment_;
  std::vector<Job> jobs_;
  Watch watch_;
  Canceller canceller_;
  std::vector<std::size_t> job_of_process_;
  std::size_t next_ = 0; // the next job to start
  std::size_t running_ = 0;
  int stopped_at_ = 0;
  using Timer = std::pair<Clock::time_point, std::size_t>;
  std::priority_queue<Timer, std::vector<Timer>, std::greater<>> timers_;
};

} // namespace sweep
