// The program each pair runs: that it is one, and which MPI it needs.
#pragma once

#include <optional>
#include <string>

namespace sweep {

enum class Mpi { mpich, openmpi };

// Why PROGRAM cannot be run, or empty: it must be an executable file.
std::string program_problem(const std::string &program);

// The implementation whose library PROGRAM is linked against, read from
// its dynamic section (it is not run); none when it cannot be told.
std::optional<Mpi> linked_mpi(const std::string &program);

// The path of NAME in the directory of the sweep's own program, or empty
// when that cannot be read: the programs of its package are installed
// beside it.
std::string beside_me(const std::string &name);
// Whether NAME is a program on PATH (or /usr/bin:/bin without one).
bool on_path(const std::string &name);

} // namespace sweep
