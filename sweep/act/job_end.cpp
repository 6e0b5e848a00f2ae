// The ending half of a run (job_run.h): a job past its bound, or cut
// short by a stop, taken down the ladder of ending.h.
#include "act/job_run.h"

#include "act/signals.h"
#include "act/stop.h"
#include "given/diagnostics.h"

#include <csignal>

namespace sweep {

// Asked to stop: what has not started never will, and every job is ended
// now; asked again, killed.
void JobRun::heed_stops() {
  if (stopped_at_ == 0) {
    stopped_at_ = 1;
    for (std::size_t i = next_; i < specs_.size(); ++i) {
      jobs_[i].cut_short = true;
      jobs_[i].done = true;
    }
    next_ = specs_.size();
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
      stop(i);
    }
  }
  if (stop_requests() > 1 && stopped_at_ == 1) {
    stopped_at_ = 2;
    for (auto &job : jobs_) {
      kill_now(job);
    }
  }
}

void JobRun::take_step(std::size_t index, EndingStep step) {
  Job &job = jobs_[index];
  Process &process = watch_[job.process];
  switch (step.act) {
  case Act::wait:
    break;
  case Act::terminate:
    job.ended_by_us = true;
    process.end_group = true;
    signal_process(process.pid, SIGTERM);
    break;
  case Act::cancel_step:
    canceller_.want(job.step);
    break;
  case Act::kill:
    kill_now(job);
    return;
  }
  job.stage = step.stage;
  schedule(index, after(Clock::now(), step.look_again));
}

// Sends the launcher the signal that ends its job, and looks again later.
void JobRun::terminate(std::size_t index) {
  take_step(index, next_ending_step(Stage::own_bound, launch_.launcher));
}

// Kills its whole group now; one that has ended already has had its group
// killed as it was reaped, and its pid may be another's by now.
void JobRun::kill_now(Job &job) {
  if (job.process == Watch::none || job.done || watch_[job.process].ended) {
    return;
  }
  if (launch_.launcher == Launcher::srun) {
    canceller_.want(job.step);
  }
  watch_[job.process].end_group = true;
  signal_group(watch_[job.process].pid, SIGKILL);
  job.ended_by_us = true;
  job.stage = Stage::killed;
}

void JobRun::stop(std::size_t index) {
  Job &job = jobs_[index];
  if (job.done || job.process == Watch::none || watch_[job.process].ended) {
    return;
  }
  if (!job.timed_out) {
    job.cut_short = true;
  }
  if (job.stage == Stage::running || job.stage == Stage::own_bound) {
    terminate(index);
  }
}

// A running job whose time has come: one that said all it will and is
// still there is ended; one that started in time keeps its own bound.
// False when it is to be ended as at its bound.
bool JobRun::keeps_running(std::size_t index) {
  const Job &job = jobs_[index];
  const JobSpec &spec = specs_[index];
  if (job.said_all && Clock::now() >= job.said_all_by) {
    say(spec.name + ": said all it will, and is still there; ended");
    terminate(index);
    return true;
  }
  if (spec.started && spec.started()) {
    const auto bound = after(watch_[job.process].start, spec.bound);
    if (Clock::now() < bound) {
      schedule(index, job.said_all ? std::min(bound, job.said_all_by) : bound);
      return true;
    }
  }
  return false;
}

// A job whose time has come: at its bound, then at each stage of ending it.
void JobRun::due(std::size_t index) {
  Job &job = jobs_[index];
  if (watch_[job.process].ended) {
    return;
  }
  if (job.stage == Stage::running) {
    if (keeps_running(index)) {
      return;
    }
    job.timed_out = true;
    say(specs_[index].name + ": timed out");
    // Nothing it started may outlive it.
    watch_[job.process].end_group = true;
  }
  take_step(index, next_ending_step(job.stage, launch_.launcher));
}

} // namespace sweep
