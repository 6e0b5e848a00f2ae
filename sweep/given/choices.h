// The choices the command line makes, each parsed once into its value,
// and the words the command line and the reports spell them with.
#pragma once

#include "given/program.h"

#include <map>
#include <string>

namespace sweep {

// ring: every node with its successor; all: every pair.
enum class Pattern { ring, all };
// auto: the mesh, then a job a pair for what it did not pass; the mesh
// alone; a job a pair.
enum class EngineChoice { automatic, mesh, pairs };
// --drain: off, on, or --drain=dry-run.
enum class DrainMode { off, on, dry_run };
// --topology: Slurm's tree inside an allocation (by default), none, or a
// file in topology.conf's syntax.
enum class TreeChoice { slurm, none, file };
// Each value's word, as the command line and the reports spell it.
const char *word_of(Pattern pattern);
const char *word_of(EngineChoice engine);
const char *word_of(DrainMode mode);

// The words of each choice, as the command line takes them.
const std::map<std::string, Pattern> &patterns();
const std::map<std::string, EngineChoice> &engines();
const std::map<std::string, DrainMode> &drains();
const std::map<std::string, Mpi> &mpis();
// --topology's word: none, or else a file's name.
TreeChoice tree_choice_of(const std::string &word);

} // namespace sweep
