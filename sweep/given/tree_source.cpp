/*
 * Chooses the switch tree for a sweep: none, a file read whole and parsed, or, inside an
 * allocation, Slurm's tree, recording a problem and warning when Slurm's tree cannot be read.
 */
#include "given/tree_source.h"

#include "given/diagnostics.h"
#include "given/text.h"

#include <array>
#include <fstream>
#include <iterator>

namespace sweep {

const char *word_of(TreeSource source) {
  // In the order of the enumeration; nowhere has no word.
  constexpr std::array<const char *, 4> words{nullptr, "slurm", "file", "none"};
  return words.at(static_cast<std::size_t>(source));
}

namespace {

Topology from_file(const std::string &path) {
  std::ifstream file(path);
  if (!file) {
    refuse("cannot read topology file " + one_line(path));
  }
  // Reads the whole file into one string for parse.
  const std::string text{std::istreambuf_iterator<char>(file), {}};
  try {
    return Topology::parse(text);
  } catch (const TopologyError &error) {
    // A parse error keeps its line number from parse, after the file's path.
    refuse("topology file " + one_line(path) + ", " + one_line(error.what()));
  }
}

} // namespace

TreeFound take_tree(const Options &options, bool allocation,
                    const SlurmRunner &run) {
  TreeFound found;
  switch (options.tree) {
  case TreeChoice::none:
    found.source = TreeSource::none;
    return found;
  case TreeChoice::file:
    found.source = TreeSource::file;
    found.topology = from_file(options.topology);
    return found;
  case TreeChoice::slurm:
    break;
  }
  // Outside an allocation the Slurm choice leaves an empty tree whose source is nowhere.
  if (!allocation) {
    return found;
  }
  found.topology = slurm_topology(run, found.problem);
  // An empty tree with no problem means Slurm has none, so the source stays nowhere.
  if (!found.topology.empty() || !found.problem.empty()) {
    found.source = TreeSource::slurm;
  }
  if (!found.problem.empty()) {
    warn("Slurm's switch tree could not be read (" + found.problem +
         "); sweeping in host order, with no switch or uplink named");
  }
  return found;
}

} // namespace sweep
