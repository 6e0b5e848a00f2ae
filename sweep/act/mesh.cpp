#include "act/mesh.h"

#include "act/round.h"
#include "act/steps.h"
#include "decide/schedule.h"
#include "given/diagnostics.h"
#include "given/numbers.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace sweep {

namespace {

// A host file of NODES, one a line (Open MPI's with one slot each), in a
// file of its own that goes with it.
class HostFile {
public:
  HostFile(const std::vector<std::string> &nodes, bool slots) {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
        "/exchange-sweep-hosts.XXXXXX";
    const int file = mkostemp(pattern.data(), O_CLOEXEC);
    if (file < 0) {
      problem_ = std::string("cannot make a host file: ") + strerror(errno);
      return;
    }
    path_ = pattern;
    std::string text;
    for (const auto &node : nodes) {
      text += node + (slots ? " slots=1\n" : "\n");
    }
    if (write(file, text.data(), text.size()) !=
        static_cast<ssize_t>(text.size())) {
      problem_ = std::string("cannot write the host file: ") + strerror(errno);
    }
    close(file);
  }
  HostFile(const HostFile &) = delete;
  HostFile &operator=(const HostFile &) = delete;
  HostFile(HostFile &&) = delete;
  HostFile &operator=(HostFile &&) = delete;
  ~HostFile() {
    if (!path_.empty()) {
      unlink(path_.c_str());
    }
  }
  [[nodiscard]] const std::string &path() const { return path_; }
  [[nodiscard]] const std::string &problem() const { return problem_; }

private:
  std::string path_;
  std::string problem_;
};

} // namespace

std::vector<std::string>
mesh_command(const Launch &launch, const MeshPlan &plan, const MeshJob &job) {
  auto command = hostfile_launch(launch, job.nodes, job.hostfile,
                                 mesh_bound(plan, job.nodes), job.step);
  const std::vector<std::string> mesh = {
      plan.program,
      "--pattern",
      word_of(plan.all ? Pattern::all : Pattern::ring),
      "--nodes",
      std::to_string(job.nodes),
      "--pair-bound",
      seconds_text(plan.pair_bound),
      "--start-allowance",
      seconds_text(plan.start_allowance)};
  command.insert(command.end(), mesh.begin(), mesh.end());
  if (plan.measure) {
    command.insert(command.end(),
                   {"--measure-time", seconds_text(plan.measure_time)});
  } else {
    command.emplace_back("--no-measure");
  }
  return command;
}

namespace {

// The mesh's job over NODES, its lines read into TALLY as they come.
JobSpec mesh_job(const Launch &whole, const MeshPlan &plan,
                 const std::vector<std::string> &nodes,
                 const std::string &hostfile, MeshTally &tally) {
  JobSpec spec;
  spec.step = step_prefix() + "mesh";
  spec.argv = mesh_command(whole, plan, {nodes.size(), hostfile, spec.step});
  spec.bound = whole.timeout;
  spec.name = "mesh";
  spec.sink = [&tally](std::string_view chunk) { tally.bytes(chunk); };
  // A rank that cannot join the job (MPICH waits in MPI_Init for a host
  // whose data link, or whose path to another, is dead) may hold every
  // rank: a job that by then has neither said where all its ranks run nor
  // reported a pair is ended, and its pairs run as jobs of their own. One
  // that reports pairs goes on to its own bound.
  const std::size_t ranks = nodes.size();
  spec.started = [&tally, ranks] {
    return tally.identified() == ranks || tally.reported() > 0;
  };
  spec.start_bound = mesh_start_bound(plan, ranks);
  // Every rank said its last: a rank that hangs in leaving (MPICH 4.0's
  // finalize) is not waited for. Nor, past the start bound, are ranks that
  // never joined once every rank that did has said its last: their
  // partners have given up on them, and their pairs run as jobs of their
  // own (MPICH 4.0 holds both ends of a dead path in MPI_Init).
  spec.finished = [&tally, ranks, begun = Clock::now(),
                   bound = spec.start_bound] {
    return tally.finished() == ranks ||
           (tally.finished() > 0 && tally.finished() == tally.identified() &&
            seconds_since(begun) >= bound);
  };
  return spec;
}

} // namespace

MeshRun run_mesh(const Launch &launch, const MeshPlan &plan,
                 const std::vector<std::string> &nodes) {
  MeshRun run;
  const HostFile hosts(nodes, launch.launcher == Launcher::mpiexec &&
                                  launch.mpi == Mpi::openmpi);
  if (!hosts.problem().empty()) {
    run.problem = hosts.problem();
    return run;
  }
  Launch whole = launch;
  whole.timeout = mesh_bound(plan, nodes.size());
  whole.parallel = 1;
  auto added = added_environment(whole);
  if (launch.launcher == Launcher::srun) {
    added.push_back("SLURM_HOSTFILE=" + hosts.path());
  }
  const Environment environment(added, removed_environment(whole));
  MeshTally tally(nodes, plan.all);
  Rounds rounds(whole, environment);
  const auto outcomes =
      rounds.run_jobs({mesh_job(whole, plan, nodes, hosts.path(), tally)});
  rounds.end_all();
  run.ran = true;
  if (!outcomes.empty()) {
    run.seconds = outcomes.front().seconds;
    run.status = outcomes.front().status;
  }
  run.attempts = tally.attempts();
  run.reported = tally.reported();
  run.unreadable = tally.unreadable();
  run.problem = tally.problem();
  say("mesh: " + std::to_string(run.reported) + " lines of pairs, " +
      std::to_string(run.unreadable) + " unreadable" +
      (run.problem.empty() ? "" : "; " + run.problem));
  return run;
}

} // namespace sweep
