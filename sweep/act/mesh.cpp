#include "act/mesh.h"

#include "act/host_file.h"
#include "act/round.h"
#include "act/steps.h"
#include "decide/schedule.h"
#include "given/diagnostics.h"
#include "given/numbers.h"

#include <memory>

namespace sweep {

std::vector<std::string>
mesh_command(const Launch &launch, const MeshPlan &plan, const MeshJob &job) {
  auto command = hostfile_launch(launch, job.shape.nodes, job.hostfile,
                                 mesh_bound(plan, job.shape), job.step);
  const std::vector<std::string> mesh = {plan.program,
                                         "--pattern",
                                         shape_name(job.shape.kind),
                                         "--nodes",
                                         std::to_string(job.shape.nodes),
                                         "--pair-bound",
                                         seconds_text(plan.pair_bound),
                                         "--start-allowance",
                                         seconds_text(plan.start_allowance)};
  command.insert(command.end(), mesh.begin(), mesh.end());
  if (job.shape.kind == Shape::Kind::cross) {
    command.insert(command.end(), {"--first", std::to_string(job.shape.first)});
  }
  if (plan.measure) {
    command.insert(command.end(),
                   {"--measure-time", seconds_text(plan.measure_time)});
  } else {
    command.emplace_back("--no-measure");
  }
  return command;
}

namespace {

// One mesh of a wave: what it runs over, its host file, and its tally.
class Mesh {
public:
  Mesh(const MeshTask &task, bool slots)
      : task_(task), hosts_(task.nodes, slots),
        tally_(task.nodes, task.kind, task.first) {}
  [[nodiscard]] const MeshTask &task() const { return task_; }
  [[nodiscard]] const HostFile &hosts() const { return hosts_; }
  MeshTally &tally() { return tally_; }
  [[nodiscard]] const MeshTally &tally() const { return tally_; }

private:
  const MeshTask &task_;
  HostFile hosts_;
  MeshTally tally_;
};

// The mesh's job, its lines read into its tally as they come.
JobSpec mesh_job(const Launch &launch, const MeshPlan &plan, Mesh &mesh,
                 std::size_t number) {
  const Shape shape{mesh.task().kind, mesh.task().nodes.size(),
                    mesh.task().first};
  JobSpec spec;
  spec.step = step_prefix() + "mesh" + std::to_string(number);
  spec.argv =
      mesh_command(launch, plan, {shape, mesh.hosts().path(), spec.step});
  if (launch.launcher == Launcher::srun) {
    spec.environment = {"SLURM_HOSTFILE=" + mesh.hosts().path()};
  }
  spec.bound = mesh_bound(plan, shape);
  spec.name = "mesh " + std::to_string(number) + " (" +
              std::to_string(shape.nodes) + " nodes)";
  MeshTally &tally = mesh.tally();
  spec.sink = [&tally](std::string_view chunk) { tally.bytes(chunk); };
  // A rank that cannot join the job (MPICH waits in MPI_Init for a host
  // whose data link, or whose path to another, is dead) may hold every
  // rank: a job that by then has neither said where all its ranks run nor
  // reported a pair is ended, held (decide/mesh_split.h). One that reports
  // pairs goes on to its own bound.
  const std::size_t ranks = shape.nodes;
  spec.started = [&tally, ranks] {
    return tally.identified() == ranks || tally.reported() > 0;
  };
  spec.start_bound = mesh_start_bound(plan, ranks);
  // Every rank said its last: a rank that hangs in leaving (MPICH 4.0's
  // finalize) is not waited for. Nor, past the start bound, are ranks that
  // never joined once every rank that did has said its last: their
  // partners have given up on them (MPICH 4.0 holds both ends of a dead
  // path in MPI_Init).
  spec.finished = [&tally, ranks, begun = Clock::now(),
                   bound = spec.start_bound] {
    return tally.finished() == ranks ||
           (tally.finished() > 0 && tally.finished() == tally.identified() &&
            seconds_since(begun) >= bound);
  };
  return spec;
}

// How far the meshes running have got: their pairs decided so far.
Headway headway_of(const std::vector<std::unique_ptr<Mesh>> &meshes,
                   const JobRun &run) {
  Headway headway = run.headway();
  headway.what = "meshes";
  headway.planned = 0;
  headway.done = 0;
  headway.failed = 0;
  for (const auto &mesh : meshes) {
    headway.planned += mesh->tally().pairs();
    headway.done += mesh->tally().decided();
    headway.failed += mesh->tally().failed();
  }
  return headway;
}

MeshRun run_of(const Mesh &mesh, const Outcome &outcome) {
  MeshRun run;
  run.ran = true;
  run.nodes = mesh.task().nodes.size();
  run.pairs = mesh.tally().pairs();
  run.seconds = outcome.seconds;
  run.status = outcome.status;
  run.timed_out = outcome.timed_out;
  run.tries = mesh.tally().tries();
  run.unjoined = mesh.tally().unjoined();
  run.reported = mesh.tally().reported();
  run.unreadable = mesh.tally().unreadable();
  run.problem = mesh.tally().problem();
  say("mesh over " + std::to_string(run.nodes) +
      " nodes: " + std::to_string(run.reported) + " lines of pairs, " +
      std::to_string(run.unreadable) + " unreadable" +
      (run.problem.empty() ? "" : "; " + run.problem));
  return run;
}

} // namespace

std::vector<MeshRun>
run_meshes(const Launch &launch, const MeshPlan &plan,
           const std::vector<MeshTask> &tasks, std::size_t launched,
           const std::function<void(const Headway &)> &told) {
  const bool slots =
      launch.launcher == Launcher::mpiexec && launch.mpi == Mpi::openmpi;
  std::vector<std::unique_ptr<Mesh>> meshes;
  std::vector<JobSpec> specs;
  std::vector<MeshRun> runs(tasks.size());
  Launch wave = launch;
  wave.parallel = 0; // every mesh of a wave at once
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    meshes.push_back(std::make_unique<Mesh>(tasks[i], slots));
    if (!meshes.back()->hosts().problem().empty()) {
      runs[i].problem = meshes.back()->hosts().problem();
      continue;
    }
    specs.push_back(mesh_job(wave, plan, *meshes.back(), ++launched));
  }
  const Environment environment(added_environment(wave),
                                removed_environment(wave));
  Rounds rounds(wave, environment);
  const auto outcomes =
      rounds.run_jobs(std::move(specs), [&](const JobRun &run) {
        if (told) {
          told(headway_of(meshes, run));
        }
      });
  rounds.end_all();
  for (std::size_t i = 0, job = 0; i < tasks.size(); ++i) {
    if (runs[i].problem.empty() && job < outcomes.size()) {
      runs[i] = run_of(*meshes[i], outcomes[job++]);
    }
  }
  return runs;
}

} // namespace sweep
