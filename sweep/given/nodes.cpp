/*
 * Picks the node names for a sweep from the host file, else the --hosts list, else the Slurm
 * allocation in SLURM_JOB_NODELIST. It refuses on a bad name, an unreadable or faulty file, no
 * source at all, or fewer than two distinct hosts. Names given again are dropped, and each one is
 * warned of.
 */
#include "given/nodes.h"

#include "given/diagnostics.h"
#include "given/hosts.h"
#include "given/text.h"

#include <cstdlib>
#include <fstream>

namespace sweep {

namespace {

std::vector<std::string> from_file(const std::string &path) {
  std::ifstream file(path);
  if (!file) {
    refuse("cannot read host file " + one_line(path));
  }
  std::string problem;
  auto nodes = read_hostfile(file, problem);
  if (!problem.empty()) {
    refuse("host file " + one_line(path) + ", " + problem);
  }
  return nodes;
}

} // namespace

Nodes take_nodes(const Options &options, const SlurmRunner &run) {
  Nodes nodes;
  std::vector<std::string> names = options.hosts;
  for (const auto &node : names) {
    const std::string why = host_name_problem(node);
    if (!why.empty()) {
      refuse("--hosts: " + why);
    }
  }
  if (!options.hostfile.empty()) {
    names = from_file(options.hostfile);
  } else if (options.hosts.empty()) {
    const char *list = std::getenv("SLURM_JOB_NODELIST");
    if (list == nullptr) {
      refuse("no nodes: give --hosts or --hostfile, or run inside a Slurm "
             "allocation");
    }
    // Only this branch marks the nodes as the allocation's and records its job.
    names = allocation_nodes(list, run);
    nodes.allocation = true;
    nodes.job = own_job();
  }
  nodes.names = unique_hosts(names, nodes.duplicates);
  // The count is taken after duplicates go, so --hosts n1,N1 leaves one name, since case is
  // ignored, and is refused.
  if (nodes.names.size() < 2) {
    refuse(std::to_string(nodes.names.size()) +
           " node(s) given: a pair needs 2");
  }
  for (const auto &twice : nodes.duplicates) {
    warn("host " + twice +
         " is named again (host names are case-insensitive); it is swept "
         "once");
  }
  return nodes;
}

} // namespace sweep
