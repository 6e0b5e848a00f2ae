/*
 * Starts jobs through its Watch up to the parallel limit and keeps a min-heap of when each job is
 * next due. Each pass waits until the nearest timer or canceller deadline, then tend fires due
 * timers, collects processes the Watch reports changed, notices jobs that said all, and advances
 * the canceller. Timers are never removed; one is acted on only while it equals its job's next and
 * the job is not done. run returns after a stop with jobs possibly still running, and finish is
 * what waits them down.
 */
#include "act/job_run.h"

#include "act/signals.h"
#include "act/stop.h"
#include "decide/budget.h"
#include "given/diagnostics.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <utility>

namespace sweep {

// jobs_ is sized from the member specs_, which is declared and so built before it; watch_ is
// likewise built before canceller_, which is given it.
JobRun::JobRun(const Launch &launch, std::vector<JobSpec> specs,
               const Environment &environment)
    : launch_(launch), specs_(std::move(specs)), environment_(environment),
      jobs_(specs_.size()), canceller_(launch.job, watch_, environment) {}

std::vector<Outcome>
JobRun::run(const std::function<void(const JobRun &)> &tick) {
  // A parallel of 0 lets every job start in the first pass.
  const std::size_t most =
      launch_.parallel == 0 ? specs_.size() : launch_.parallel;
  while (true) {
    while (next_ < specs_.size() && running_ < most && !stopping()) {
      begin(next_++);
    }
    // Nothing more starts once stopping; heed_stops sends the running jobs their end, but the run
    // does not wait for them here.
    if (stopping()) {
      heed_stops();
      break;
    }
    if (ended()) {
      break;
    }
    watch_.wait(until_next());
    tend();
    if (tick) {
      tick(*this);
    }
  }
  return outcomes();
}

std::vector<Outcome> JobRun::outcomes() {
  std::vector<Outcome> outcomes;
  const auto now = Clock::now();
  for (const auto &job : jobs_) {
    Outcome outcome = job.outcome;
    // A job still running reports its seconds so far.
    if (!job.done && job.process != Watch::none) {
      outcome.seconds = seconds_between(watch_[job.process].start, now);
    }
    outcome.timed_out = job.timed_out;
    // Not done also counts as cut short, but a timed-out job is never also reported cut short.
    outcome.cut_short = (job.cut_short || !job.done) && !job.timed_out;
    outcomes.push_back(std::move(outcome));
  }
  return outcomes;
}

void JobRun::finish() {
  // The sum of every worst-case bound: the last kill, its cancel, a helper and the stream grace.
  const auto deadline =
      after(Clock::now(),
            last_resort + cancel_bound + helper_bound + streams_after_end);
  while (!ended() && Clock::now() < deadline) {
    heed_stops();
    // A second stop request stops the wait once the jobs themselves are gone, leaving steps still
    // being cancelled.
    if (stop_requests() > 1 && jobs_ended()) {
      break;
    }
    watch_.wait(until_next());
    tend();
  }
}

Headway JobRun::headway() const {
  Headway headway;
  headway.planned = specs_.size();
  headway.running = running_;
  const auto now = Clock::now();
  for (std::size_t index = 0; index < jobs_.size(); ++index) {
    const Job &job = jobs_[index];
    if (job.done) {
      ++headway.done;
      headway.failed += job.outcome.status != 0 ? 1 : 0;
    } else if (job.process != Watch::none) {
      // The latest bound among running jobs; a job past its bound gives a negative term.
      headway.left = std::max(
          headway.left, specs_[index].bound -
                            seconds_between(watch_[job.process].start, now));
    }
  }
  return headway;
}

bool JobRun::jobs_ended() const {
  return next_ == specs_.size() && running_ == 0;
}

bool JobRun::ended() const { return jobs_ended() && canceller_.idle(); }

void JobRun::begin(std::size_t index) {
  Job &job = jobs_[index];
  const JobSpec &spec = specs_[index];
  job.step = spec.step;
  std::string error;
  int code = 0;
  job.process =
      spec.environment.empty()
          ? watch_.start(spec.argv, environment_, error, code)
          : watch_.start(spec.argv, Environment(environment_, spec.environment),
                         error, code);
  if (job.process == Watch::none) {
    // Running out of descriptors, processes or memory is the sweep's failure, so the job is cut
    // short; any other failure is the job's own, with status 127.
    if (code == EMFILE || code == ENFILE || code == EAGAIN || code == ENOMEM) {
      fail_sweep("cannot start a pair's job: " + error);
      job.cut_short = true;
    } else {
      job.outcome.status = 127;
      job.outcome.err = prefixed(error) + "\n";
    }
    job.done = true;
    return;
  }
  say(spec.name + ": started");
  if (spec.sink) {
    watch_[job.process].out.sink = spec.sink;
  }
  ++running_;
  // Grows with the Watch, so that any process index can be looked up; processes that are not jobs
  // map to none.
  job_of_process_.resize(watch_.size(), Watch::none);
  job_of_process_[job.process] = index;
  // First look: with a started check, at the earlier of start_bound and bound (start_bound 5,
  // bound 30 gives 5 s after start); otherwise at the bound.
  schedule(index, after(watch_[job.process].start,
                        spec.started ? std::min(spec.start_bound, spec.bound)
                                     : spec.bound));
}

void JobRun::schedule(std::size_t index, Clock::time_point when) {
  // Earlier timers of this job stay in the heap, and the next field marks the one that counts.
  jobs_[index].next = when;
  timers_.push({when, index});
}

double JobRun::until_next() {
  // Stale timers are dropped first, so the wait is to a live one.
  while (!timers_.empty() &&
         (jobs_[timers_.top().second].done ||
          jobs_[timers_.top().second].next != timers_.top().first)) {
    timers_.pop();
  }
  double wait = canceller_.until_next();
  if (!timers_.empty()) {
    wait = std::min(wait, seconds_between(Clock::now(), timers_.top().first));
  }
  // A timer already past gives 0, not a negative wait.
  return std::max(0.0, wait);
}

void JobRun::tend() {
  const auto now = Clock::now();
  while (!timers_.empty() && timers_.top().first <= now) {
    const auto [when, index] = timers_.top();
    timers_.pop();
    const Job &job = jobs_[index];
    if (!job.done && job.next == when) {
      // An ended process is finished here, or rescheduled while its streams are still open.
      if (watch_[job.process].ended) {
        finish_if_ended(index, now);
      } else {
        due(index);
      }
    }
  }
  // Processes the canceller started in the same Watch have no job and are skipped.
  for (const std::size_t process : watch_.take_changed()) {
    if (process < job_of_process_.size() &&
        job_of_process_[process] != Watch::none) {
      finish_if_ended(job_of_process_[process], now);
    }
  }
  end_finished();
  canceller_.tend();
}

// A job that said all it will is left a moment to leave on its own, then
// ended: a library may hang in leaving (MPICH 4.0's finalize).
void JobRun::end_finished() {
  for (std::size_t index = 0; index < jobs_.size(); ++index) {
    Job &job = jobs_[index];
    if (specs_[index].finished && !job.said_all && !job.done &&
        job.process != Watch::none && job.stage == Stage::running &&
        !watch_[job.process].ended && specs_[index].finished()) {
      job.said_all = true;
      job.said_all_by = after(Clock::now(), said_all_grace);
      say(specs_[index].name + ": said all it will");
      // The earlier of the job's next look and the end of its grace.
      schedule(index, std::min(job.next, job.said_all_by));
    }
  }
}

void JobRun::finish_if_ended(std::size_t index, Clock::time_point now) {
  Job &job = jobs_[index];
  if (job.done || job.process == Watch::none) {
    return;
  }
  Process &process = watch_[job.process];
  if (!process.ended) {
    return;
  }
  // Open streams are read until streams_after_end past the process's end, then closed.
  if (process.out.fd >= 0 || process.err.fd >= 0) {
    const auto last =
        after(process.start, process.ended_after + streams_after_end);
    if (now < last) {
      schedule(index, last);
      return;
    }
    watch_.close_streams(job.process);
  }
  if ((job.ended_by_us || job.timed_out) &&
      launch_.launcher == Launcher::srun) {
    // It had to be ended: its step is made sure of.
    canceller_.want(job.step);
  }
  // Ending at or past its bound counts as timed out even when it ended on its own.
  job.timed_out = job.timed_out || process.ended_after >= specs_[index].bound;
  job.outcome.status = process.status;
  job.outcome.seconds = process.ended_after;
  job.outcome.out = std::move(process.out.kept);
  job.outcome.err = std::move(process.err.kept);
  job.outcome.dropped = process.out.dropped + process.err.dropped;
  job.done = true;
  // Runs once per job, as done is set just above and checked on entry.
  --running_;
  say(specs_[index].name + ": ended after " +
      seconds_text(process.ended_after, 3) + " s, status " +
      std::to_string(process.status) +
      (job.timed_out ? ", past its bound" : ""));
}

} // namespace sweep
