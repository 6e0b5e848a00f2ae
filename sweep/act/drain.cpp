/*
 * Checks --drain before the sweep starts, and afterwards turns a report's findings into a drain
 * plan that it carries out through Slurm. drain_found asks Slurm for node states, has plan_drain
 * build the plan, then hands it to drain_nodes. drain_nodes rewrites the plan so that drained
 * holds only the nodes Slurm actually took out.
 */
#include "act/drain.h"

#include "act/stop.h"
#include "given/diagnostics.h"
#include "given/text.h"

#include <pwd.h>
#include <unistd.h>

namespace sweep {

void check_drain(const Options &options, const Nodes &nodes,
                 const SlurmRunner &run) {
  if (options.drain == DrainMode::off) {
    return;
  }
  if (!nodes.allocation) {
    refuse("--drain works inside a Slurm allocation only");
  }
  // getpwuid may return null; an empty name is passed then, and root is told apart by its
  // effective uid alone.
  const passwd *entry = getpwuid(geteuid());
  const std::string refusal = drain_refusal(
      run, entry != nullptr ? entry->pw_name : "", geteuid() == 0);
  if (!refusal.empty()) {
    refuse(refusal);
  }
}

DrainReport drain_found(const Options &options, const Report &report,
                        const std::string &json_path, const SlurmRunner &run) {
  // The states stay empty when draining is off, the report is incomplete or a global fault was
  // found; plan_drain is called with the empty map all the same.
  std::map<std::string, NodeState> states;
  if (options.drain != DrainMode::off && report.complete &&
      !report.findings.global_fault) {
    states =
        node_states(run, drain_candidates(report.findings, options.drain_slow));
  }
  DrainReport plan = plan_drain(
      options.drain, most_drained(options, report.nodes), report.findings,
      report.complete, states, report.records, json_path, options.drain_slow);
  drain_nodes(plan, run);
  return plan;
}

void drain_nodes(DrainReport &plan, const SlurmRunner &run) {
  if (plan.mode != DrainMode::on) {
    return;
  }
  // Rebuilt from scratch: every node ends up either in it or in left_alone, never in both.
  std::vector<Drained> drained;
  for (const auto &node : plan.drained) {
    // Checked before each node, so after an interrupt every remaining node is left alone with that
    // reason.
    if (stopping()) {
      plan.left_alone.push_back({node.node, "the sweep was interrupted"});
      continue;
    }
    const Answer done = run(drain_command(node.node, node.reason));
    if (done.status != 0) {
      plan.left_alone.push_back(
          {node.node, "scontrol update failed: " + one_line(done.err)});
    } else {
      drained.push_back(node);
    }
  }
  plan.drained = drained;
}

} // namespace sweep
