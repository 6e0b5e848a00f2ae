// The one runner of the Slurm commands the sweep waits for (given/slurm.h
// builds them and reads their answers): each run as any of the sweep's
// helpers, killed at its bound, its output kept whole.
#pragma once

#include "given/slurm.h"

namespace sweep {

Answer run_slurm(const SlurmCommand &command);

} // namespace sweep
