#include "act/flavour.h"

#include "given/numbers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace sweep {

namespace {

// The table: each implementation's mpiexec and its flags, and the plugin
// srun starts its ranks with.
struct Flavour {
  Mpi mpi;
  const char *mpiexec;
  const char *hosts;    // a list of hosts
  const char *hostfile; // a host file
  std::array<const char *, 2> one_a_node;
  bool own_timeout; // a --timeout of its own; Hydra's is its environment's
  const char *srun_plugin;
};
constexpr std::array<Flavour, 2> flavours{{
    {Mpi::mpich,
     "mpiexec.mpich",
     "-hosts",
     "-f",
     {"-ppn", "1"},
     false,
     "--mpi=pmi2"},
    {Mpi::openmpi,
     "mpiexec.openmpi",
     "--host",
     "--hostfile",
     {"--map-by", "node"},
     true,
     "--mpi=pmix"},
}};

const Flavour &flavour_of(Mpi mpi) {
  return *std::find_if(
      flavours.begin(), flavours.end(),
      [mpi](const Flavour &flavour) { return flavour.mpi == mpi; });
}

// srun's words for a step of RANKS ranks, one a node, named STEP; --time
// only backs up the sweep's bound, as Slurm counts in minutes.
std::vector<std::string> srun_words(const Flavour &flavour, std::size_t ranks,
                                    const std::string &step, double bound) {
  const long minutes = static_cast<long>(std::ceil(bound / 60)) + 1;
  return {"srun",
          flavour.srun_plugin,
          "--ntasks=" + std::to_string(ranks),
          "--ntasks-per-node=1",
          "--job-name=" + step,
          "--time=" + std::to_string(minutes)};
}

// mpiexec's words for RANKS ranks on the hosts that WHERE (a flag) and
// WHAT name.
std::vector<std::string> mpiexec_words(const Flavour &flavour,
                                       std::size_t ranks, const char *where,
                                       const std::string &what, double bound) {
  std::vector<std::string> words{flavour.mpiexec,
                                 where,
                                 what,
                                 flavour.one_a_node[0],
                                 flavour.one_a_node[1],
                                 "-n",
                                 std::to_string(ranks)};
  if (flavour.own_timeout) {
    words.insert(words.end(), {"--timeout", whole_seconds(bound)});
  }
  return words;
}

} // namespace

std::string launcher_program(const Launch &launch) {
  return launch.launcher == Launcher::srun ? "srun"
                                           : flavour_of(launch.mpi).mpiexec;
}

std::vector<std::string> job_command(const Launch &launch, const Pair &pair,
                                     const std::string &step) {
  const Flavour &flavour = flavour_of(launch.mpi);
  const std::string hosts = pair.first + "," + pair.second;
  std::vector<std::string> command;
  if (launch.launcher == Launcher::srun) {
    command = srun_words(flavour, 2, step, launch.timeout);
    command.insert(command.begin() + 2, {"--nodes=2", "--nodelist=" + hosts,
                                         "--kill-on-bad-exit=1"});
  } else {
    command = mpiexec_words(flavour, 2, flavour.hosts, hosts, launch.timeout);
  }
  command.push_back(launch.program);
  command.insert(command.end(), launch.arguments.begin(),
                 launch.arguments.end());
  return command;
}

std::vector<std::string> hostfile_launch(const Launch &launch,
                                         std::size_t ranks,
                                         const std::string &hostfile,
                                         double bound,
                                         const std::string &step) {
  const Flavour &flavour = flavour_of(launch.mpi);
  if (launch.launcher == Launcher::srun) {
    auto command = srun_words(flavour, ranks, step, bound);
    // The nodes come from the host file: newer Slurm refuses --nodes beside
    // an arbitrary distribution.
    command.insert(command.begin() + 2,
                   {"--distribution=arbitrary", "--kill-on-bad-exit=0"});
    return command;
  }
  return mpiexec_words(flavour, ranks, flavour.hostfile, hostfile, bound);
}

std::vector<std::string> added_environment(const Launch &launch) {
  if (launch.launcher == Launcher::srun && launch.mpi == Mpi::openmpi &&
      std::getenv("SLURM_PMIX_FENCE") == nullptr) {
    // Slurm's PMIx plugin ends a fence that collects no data by its tree
    // by default; then Open MPI 5 now and then takes a message before its
    // world is set up, and crashes. Its ring does not (unless the site
    // chose otherwise).
    return {"SLURM_PMIX_FENCE=ring"};
  }
  if (launch.launcher == Launcher::mpiexec && launch.mpi == Mpi::mpich) {
    // Hydra takes its bound from the environment only, and counts it in
    // whole seconds of the clock: a job that ends just after a second
    // turns may find its bound a second short, and its launcher ends it in
    // error. A second more keeps the sweep's own bound the one that holds.
    return {"MPIEXEC_TIMEOUT=" + whole_seconds(launch.timeout + 1)};
  }
  return {};
}

std::vector<std::string> removed_environment(const Launch &launch) {
  if (launch.launcher == Launcher::srun) {
    // Without them srun gives each step its own two nodes as the job's.
    // With them, Slurm's PMIx plugin counts a node by its place in the
    // whole allocation in some places and in the step in others, and the
    // two stepds of a pair that does not hold the allocation's first nodes
    // can wait for each other for ever.
    return {"SLURM_JOB_NODELIST", "SLURM_NODELIST"};
  }
  return {};
}

} // namespace sweep
