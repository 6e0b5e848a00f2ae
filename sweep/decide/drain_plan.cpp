/*
 * Decides which nodes --drain takes out and with what reason, without acting on them. plan_drain
 * refuses outright when the sweep was incomplete or found a global fault, gathers candidates from
 * the findings, and sets aside any whose state is missing or already out of service. It then
 * drains either none or every remaining node. Each drained node gets its reason from drain_reason,
 * built on the evidence that evidence_of gathers over the pair records.
 */
#include "decide/drain_plan.h"

#include "given/diagnostics.h"
#include "given/text.h"
#include "given/units.h"

#include <algorithm>

namespace sweep {

std::size_t default_drain_max(std::size_t nodes) {
  // Adding 19 rounds the division up: 20 nodes give 1 and 21 give 2, while 0 nodes give 0, which
  // the max raises to 1.
  return std::max<std::size_t>(1, (nodes + 19) / 20);
}

std::size_t most_drained(const Options &options, std::size_t nodes) {
  // A --drain-max of 0 counts as unset, so the default applies.
  return options.drain_max > 0 ? options.drain_max : default_drain_max(nodes);
}

std::vector<std::string> drain_candidates(const Findings &findings,
                                          bool with_slow) {
  std::vector<std::string> nodes = findings.suspect_nodes;
  // The suspects keep their order and the slow nodes follow them.
  if (with_slow) {
    nodes.insert(nodes.end(), findings.slow_nodes.begin(),
                 findings.slow_nodes.end());
  }
  return nodes;
}

namespace {

// What a node is drained for: its failed pairs, or else its slow ones.
struct Evidence {
  std::vector<std::string> partners;
  std::string why;   // the first pair's last reason
  double share = -1; // the slowest share of a slow pair's
  bool slow = true;
};

Evidence evidence_of(const std::string &node,
                     const std::vector<PairRecord> &records) {
  Evidence evidence;
  for (const auto &record : records) {
    const Verdict verdict = final_verdict(record);
    // Only pairs that include this node, end failed or slow, and have at least one attempt are
    // counted.
    if ((verdict != Verdict::failed && verdict != Verdict::slow) ||
        (record.pair.first != node && record.pair.second != node) ||
        record.attempts.empty()) {
      continue;
    }
    // The first failed pair discards whatever slow pairs gave, and from then on slow pairs are
    // skipped. Partners, why and share then come from failures alone.
    if (verdict == Verdict::failed && evidence.slow) {
      // Failures come first: a node that failed is drained for that.
      evidence = Evidence{};
      evidence.slow = false;
    } else if (verdict == Verdict::slow && !evidence.slow) {
      continue;
    }
    evidence.partners.push_back(record.pair.first == node ? record.pair.second
                                                          : record.pair.first);
    const Attempt &last = record.attempts.back();
    if (evidence.why.empty()) {
      evidence.why = last.reason;
    }
    // The share kept is the smallest non-negative one seen, and -1 means none was seen. Shares 0.6
    // and then 0.4 leave 0.4.
    if (last.share >= 0 &&
        (evidence.share < 0 || last.share < evidence.share)) {
      evidence.share = last.share;
    }
  }
  return evidence;
}

} // namespace

std::string drain_reason(const std::string &node,
                         const std::vector<PairRecord> &records,
                         const std::string &json_path) {
  const Evidence evidence = evidence_of(node, records);
  const auto &partners = evidence.partners;
  const auto &why = evidence.why;
  const double share = evidence.share;
  // A slow node's text starts with "slow", and with its share where one was found; a failed node's
  // counts its failed partners instead.
  const bool slow = evidence.slow;
  // sinfo shows the first 20 characters or so: what matters goes first.
  std::string reason =
      slow ? (share >= 0 ? "slow " + share_text(share) : "slow") + ": " +
                 prefixed("with " + std::to_string(partners.size()) +
                          " partners")
           : prefixed("failed with " + std::to_string(partners.size()) +
                      " partners");
  if (!why.empty()) {
    reason += " (" + why + ")";
  }
  // The JSON report's path is appended last, so it is the first thing the 160-character limit
  // below cuts off.
  if (!json_path.empty()) {
    reason += "; " + json_path;
  }
  // Slurm keeps the reason as a field of one line; quotes and the rest go.
  std::string safe;
  // After one_line with a limit of 160, each byte outside 0x20 to 0x7e and each double quote
  // becomes '?', so the reason stays one printable field.
  for (const char character : one_line(reason, 160)) {
    const auto byte = static_cast<unsigned char>(character);
    safe += byte >= 0x20 && byte < 0x7f && character != '"' ? character : '?';
  }
  return safe;
}

DrainReport plan_drain(DrainMode mode, std::size_t max,
                       const Findings &findings, bool complete,
                       const std::map<std::string, NodeState> &states,
                       const std::vector<PairRecord> &records,
                       const std::string &json_path, bool with_slow) {
  DrainReport report;
  report.mode = mode;
  report.max = max;
  // The checks run in this order, so mode off returns before any none_because is set, and an
  // interrupted sweep is reported even if it also found a global fault.
  if (mode == DrainMode::off) {
    return report;
  }
  if (!complete) {
    report.none_because = "the sweep was interrupted";
    return report;
  }
  if (findings.global_fault) {
    report.none_because = "the fault is not a node's";
    return report;
  }
  std::vector<std::string> to_drain;
  for (const auto &node : drain_candidates(findings, with_slow)) {
    const auto state = states.find(node);
    if (state == states.end()) {
      report.left_alone.push_back({node, "its state cannot be read"});
    } else if (out_of_service(state->second.state)) {
      report.left_alone.push_back(
          {node, state->second.state + ": " + state->second.reason});
    } else {
      to_drain.push_back(node);
    }
  }
  // The limit is checked against the nodes that would actually be drained, after those already out
  // of service have been set aside. Going over it drains none rather than the first max.
  if (to_drain.size() > max) {
    report.none_because = std::to_string(to_drain.size()) +
                          " nodes would be drained, more than --drain-max " +
                          std::to_string(max);
    return report;
  }
  for (const auto &node : to_drain) {
    report.drained.push_back({node, drain_reason(node, records, json_path)});
  }
  return report;
}

} // namespace sweep
