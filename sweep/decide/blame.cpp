/*
 * Turns pair records into findings. When the sweep finished, fabric_faults first names switches
 * and uplinks and returns the failed records they explain. gather then builds evidence from the
 * remaining records, and nodes and links are judged from that evidence. If too much would be
 * named, everything is replaced by a global fault. Otherwise the slow pairs are read last, so they
 * see every part already named. A sweep cut short skips all of this and only lists undetermined
 * nodes.
 */
#include "decide/blame.h"

#include "decide/slow_blame.h"
#include "decide/tree_blame.h"

#include <algorithm>
#include <map>
#include <set>

namespace sweep {

namespace {

// Built once per attribution by gather; failed holds only pairs whose final verdict is failed and
// that no fabric fault explains.
struct Evidence {
  std::set<std::string> good;                          // known-good nodes
  Partners passed;                                     // partners passed with
  std::map<std::string, std::set<std::string>> failed; // partners failed with
  std::vector<const PairRecord *> failed_pairs;        // in their order
  std::size_t ran = 0;                                 // pairs that ran
  bool any_passed = false;
};

Evidence gather(const std::vector<PairRecord> &records,
                const std::set<const PairRecord *> &explained) {
  Evidence evidence;
  evidence.passed = passed_partners(records);
  for (const auto &record : records) {
    const Verdict verdict = final_verdict(record);
    // Every pair with a final verdict other than not_run counts as having run.
    evidence.ran += verdict == Verdict::not_run ? 0 : 1;
    if (ever_passed(record)) {
      evidence.any_passed = true;
      evidence.good.insert(record.pair.first);
      evidence.good.insert(record.pair.second);
    }
    // Entered under both nodes, so each node's map lists every partner it failed with.
    if (verdict == Verdict::failed && explained.count(&record) == 0) {
      evidence.failed[record.pair.first].insert(record.pair.second);
      evidence.failed[record.pair.second].insert(record.pair.first);
      evidence.failed_pairs.push_back(&record);
    }
  }
  return evidence;
}

// The reason that most failed tries gave, and how many gave it.
std::string commonest_reason(const std::vector<PairRecord> &records) {
  // Failed and exchanged-then-hung tries both count. order keeps each reason's first appearance:
  // tries A, B, A give "2 of 3 failed tries: A".
  std::map<std::string, std::size_t> counts;
  std::vector<std::string> order;
  std::size_t tries = 0;
  for (const auto &record : records) {
    for (const auto &attempt : record.attempts) {
      if (attempt.verdict == Verdict::failed ||
          attempt.verdict == Verdict::exchanged_then_hung) {
        ++tries;
        if (counts[attempt.reason]++ == 0) {
          order.push_back(attempt.reason);
        }
      }
    }
  }
  if (order.empty()) {
    return "no try failed";
  }
  // max_element with a strict less-than returns the first of equal maxima, so a tie goes to the
  // reason seen first.
  const auto most = std::max_element(order.begin(), order.end(),
                                     [&](const auto &one, const auto &other) {
                                       return counts[one] < counts[other];
                                     });
  return std::to_string(counts[*most]) + " of " + std::to_string(tries) +
         " failed tries: " + *most;
}

// A linear search keeps the lists in the order nodes were first added.
void add_once(std::vector<std::string> &list, const std::string &node) {
  if (std::find(list.begin(), list.end(), node) == list.end()) {
    list.push_back(node);
  }
}

// Why the fault is no node's, or empty: no try passed, or the rules would
// name too much for a fault of nodes or links.
std::string global_reason(const Evidence &evidence, const Findings &findings,
                          std::size_t node_count) {
  const std::size_t named =
      findings.suspect_nodes.size() + findings.undetermined.size();
  const std::size_t links = findings.suspect_links.size();
  if (!evidence.any_passed) {
    return "no pair passed";
  }
  // More than half: with 10 nodes, 6 named makes the fault global, but 5 named does not.
  if (2 * named > node_count) {
    return std::to_string(named) + " of " + std::to_string(node_count) +
           " nodes would be named";
  }
  // Links are weighed against the pairs that ran, not against the node count.
  if (2 * links > evidence.ran) {
    return std::to_string(links) + " of " + std::to_string(evidence.ran) +
           " pairs would be named as links";
  }
  return "";
}

// Cut short, nothing was confirmed: a node of a failed pair that passed
// with no one is undetermined, and nothing is named.
Findings unconfirmed(const std::vector<PairRecord> &records) {
  Findings findings;
  // Nothing is treated as explained here, since fabric faults are not looked for on a sweep cut
  // short.
  const Evidence evidence = gather(records, {});
  for (const PairRecord *record : evidence.failed_pairs) {
    for (const auto *node : {&record->pair.first, &record->pair.second}) {
      if (evidence.good.count(*node) == 0) {
        add_once(findings.undetermined, *node);
      }
    }
  }
  for (const auto &record : records) {
    if (final_verdict(record) != Verdict::slow) {
      continue;
    }
    for (const auto *node : {&record.pair.first, &record.pair.second}) {
      // A node of a slow pair is undetermined unless some pair of it was fast on some try.
      const bool fast =
          std::any_of(records.begin(), records.end(), [&](const auto &other) {
            return (other.pair.first == *node || other.pair.second == *node) &&
                   ever_fast(other);
          });
      if (!fast) {
        add_once(findings.undetermined, *node);
      }
    }
  }
  return findings;
}

} // namespace

// Each passed pair adds each node to the other's set.
Partners passed_partners(const std::vector<PairRecord> &records) {
  Partners passed;
  for (const auto &record : records) {
    if (ever_passed(record)) {
      passed[record.pair.first].insert(record.pair.second);
      passed[record.pair.second].insert(record.pair.first);
    }
  }
  return passed;
}

bool beyond_did_well_elsewhere(const Partners &with, const Pair &pair,
                               bool first_inside) {
  // Outer is the node beyond the switch: for pair (a, b) with first_inside set, it returns whether
  // b passed with anyone other than a.
  const std::string &outer = first_inside ? pair.second : pair.first;
  const std::string &inner = first_inside ? pair.first : pair.second;
  const auto partners = with.find(outer);
  return partners != with.end() &&
         std::any_of(partners->second.begin(), partners->second.end(),
                     [&](const std::string &other) { return other != inner; });
}

bool known_good(const std::vector<PairRecord> &records,
                const std::string &node) {
  return std::any_of(records.begin(), records.end(), [&](const auto &record) {
    return (record.pair.first == node || record.pair.second == node) &&
           ever_passed(record);
  });
}

Findings attribute(const std::vector<PairRecord> &records,
                   std::size_t node_count, const Topology &topology,
                   bool complete) {
  // Only a complete sweep names suspects or a global fault.
  if (!complete) {
    return unconfirmed(records);
  }
  Findings findings;
  // fabric_faults writes suspect switches and uplinks into findings and returns the records they
  // account for, which gather then leaves out.
  const auto explained = fabric_faults(records, topology, findings);
  const Evidence evidence = gather(records, explained);
  // If no pair ran, nothing is named and no global fault is set.
  if (evidence.ran == 0) {
    return Findings{};
  }
  const auto good = [&](const std::string &node) {
    return evidence.good.count(node) > 0;
  };
  std::set<std::string> suspects;
  for (const auto &[node, partners] : evidence.failed) {
    // A node is suspect when it passed with no one, failed with at least two partners, and one of
    // those partners is known-good.
    if (!good(node) && partners.size() >= 2 &&
        std::any_of(partners.begin(), partners.end(), good)) {
      suspects.insert(node);
    }
  }
  // In the order the nodes first failed, as the table shows them.
  for (const PairRecord *record : evidence.failed_pairs) {
    const Pair &pair = record->pair;
    // Two known-good nodes that failed together point at the link between them.
    if (good(pair.first) && good(pair.second)) {
      findings.suspect_links.push_back(pair);
      continue;
    }
    for (const auto *node : {&pair.first, &pair.second}) {
      if (!good(*node)) {
        add_once(suspects.count(*node) > 0 ? findings.suspect_nodes
                                           : findings.undetermined,
                 *node);
      }
    }
  }
  const std::string why = global_reason(evidence, findings, node_count);
  if (!why.empty()) {
    // The reset drops the switches, uplinks, nodes and links found so far, leaving only the global
    // reason.
    findings = Findings{};
    findings.global_fault = why +
                            ", so the fault is not a node's; "
                            "commonest reason (" +
                            commonest_reason(records) + ")";
    return findings;
  }
  // Slow pairs are read only when the fault is not global.
  attribute_slow(records, node_count, topology, findings);
  return findings;
}

} // namespace sweep
