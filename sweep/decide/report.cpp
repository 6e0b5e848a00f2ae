/*
 * Builds one Report from a finished sweep and what it returned, then reads counts, the all-clear
 * test and the exit status off that report. assemble moves the records, fabric and mesh out of the
 * Swept value, attributes blame over the moved records with the combined completeness flag, and
 * only for a complete mesh run marks what the mesh left unreported. all_clear and exit_status look
 * only at the assembled findings, completeness and signal.
 */
#include "decide/report.h"

#include <array>

namespace sweep {

Report assemble(const Sweep &sweep, Swept swept, bool complete, int signal) {
  Report report;
  report.options = sweep.options;
  report.nodes = sweep.nodes.size();
  report.node_order = sweep.nodes;
  report.duplicates = sweep.duplicates;
  report.topology = sweep.tree.topology;
  report.topology_source = sweep.tree.source;
  report.topology_problem = sweep.tree.problem;
  report.records = std::move(swept.records);
  // Complete only when both the sweep's own results and the caller agree; attribute below is given
  // this combined flag, not either one alone.
  report.complete = swept.complete && complete;
  report.signal = signal;
  report.findings =
      attribute(report.records, report.nodes, report.topology, report.complete);
  if (sweep.engine == EngineChoice::mesh && report.complete) {
    unreported_undetermined(report.records, report.findings);
  }
  // Taken from the options, not from whether any figures came back.
  report.measured = sweep.options.measure && !sweep.options.program_given;
  report.fabric = std::move(swept.fabric);
  report.engine = sweep.engine;
  report.mesh = std::move(swept.mesh);
  report.alone = swept.alone;
  report.worst_case_seconds = sweep.worst_case_seconds;
  return report;
}

Counts count(const std::vector<PairRecord> &records) {
  // Each verdict's tally, in the order of the enumeration.
  std::array<std::size_t, 6> tally{};
  for (const auto &record : records) {
    // The verdict's enumeration value indexes the tally; at() throws rather than overrun should a
    // value reach 6 or more.
    ++tally.at(static_cast<std::size_t>(final_verdict(record)));
  }
  return {tally[0], tally[1], tally[2], tally[3], tally[4], tally[5]};
}

bool all_clear(const Report &report) {
  const Findings &found = report.findings;
  return report.complete && !found.global_fault &&
         found.suspect_nodes.empty() && found.suspect_links.empty() &&
         found.undetermined.empty() && found.suspect_uplinks.empty() &&
         found.suspect_switches.empty() && found.slow_nodes.empty() &&
         found.slow_links.empty() && found.slow_uplinks.empty() &&
         !found.slow_everywhere;
}

// The order of tests decides the status: a failure outranks a signal, which outranks a global
// fault, then any finding; a signal adds its number, so signal 15 gives signalled plus 15.
int exit_status(const Report &report, bool failed, std::size_t lost) {
  if (failed) {
    return static_cast<int>(ExitStatus::usage);
  }
  if (report.signal != 0) {
    return static_cast<int>(ExitStatus::signalled) + report.signal;
  }
  if (report.findings.global_fault) {
    return static_cast<int>(ExitStatus::global_fault);
  }
  if (!all_clear(report)) {
    return static_cast<int>(ExitStatus::found);
  }
  // Nothing to blame, but not every report could be written.
  return static_cast<int>(lost > 0 ? ExitStatus::report_lost
                                   : ExitStatus::clear);
}

} // namespace sweep
