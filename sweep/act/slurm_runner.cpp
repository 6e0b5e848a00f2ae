/*
 * Runs a Slurm command through capture within its max_wait, and hands back its status, both
 * streams and whether it completed.
 */
#include "act/slurm_runner.h"

#include "act/capture.h"

namespace sweep {

Answer run_slurm(const SlurmCommand &command) {
  const Captured got =
      capture(command.argv, command.max_wait, Keep::all, command.environment);
  return {got.status, got.out, got.err, got.complete};
}

} // namespace sweep
