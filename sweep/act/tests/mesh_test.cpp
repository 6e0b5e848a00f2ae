/*
 * Checks, word by word and without running any job, the command lines that mesh_command builds for
 * srun, for mpiexec with the Mpi left unset, and for Open MPI.
 */
#include "act/mesh.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

bool has(const std::vector<std::string> &words, const std::string &word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

TEST(Mesh, OneJobOfEveryNodeOneRankEach) {
  sweep::MeshPlan plan;
  plan.program = "/opt/exchange-mesh";
  plan.all = true;
  plan.pair_bound = 4;
  plan.start_allowance = 10;
  sweep::Launch launch;
  launch.launcher = sweep::Launcher::srun;
  using Kind = sweep::Shape::Kind;
  const auto srun = sweep::mesh_command(
      launch, plan, {{Kind::all, 16, 0}, "/tmp/h", "s.mesh"});
  for (const char *word :
       {"srun", "--mpi=pmi2", "--ntasks=16", "--ntasks-per-node=1",
        "--distribution=arbitrary", "--job-name=s.mesh", "/opt/exchange-mesh",
        "--pattern", "all", "--measure-time"}) {
    EXPECT_TRUE(has(srun, word)) << word;
  }
  EXPECT_FALSE(has(srun, "--nodes=16")); // refused with arbitrary placement
  launch.launcher = sweep::Launcher::mpiexec;
  const auto hydra =
      sweep::mesh_command(launch, plan, {{Kind::all, 16, 0}, "/tmp/h", "s"});
  // Under mpiexec the first seven words are the launcher, the host file, one process per node and
  // the count of ranks.
  EXPECT_EQ(std::vector<std::string>(hydra.begin(), hydra.begin() + 7),
            (std::vector<std::string>{"mpiexec.mpich", "-f", "/tmp/h", "-ppn",
                                      "1", "-n", "16"}));
  launch.mpi = sweep::Mpi::openmpi;
  plan.measure = false;
  const auto prte =
      sweep::mesh_command(launch, plan, {{Kind::cross, 16, 5}, "/tmp/h", "s"});
  // With Open MPI and measuring off, the command has a host file, a timeout, --no-measure in place
  // of --measure-time, and the cross pattern.
  EXPECT_TRUE(has(prte, "--hostfile") && has(prte, "--timeout") &&
              has(prte, "--no-measure") && has(prte, "cross"));
  // A cross names its first side.
  const auto first = std::find(prte.begin(), prte.end(), "--first");
  // The shape's first, 5, must be the word right after --first.
  ASSERT_NE(first, prte.end());
  EXPECT_EQ(*(first + 1), "5");
}

} // namespace
