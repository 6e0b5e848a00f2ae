#include "decide/tree_blame.h"

#include <algorithm>
#include <map>

namespace sweep {

namespace {

// How the pairs that involve a switch's nodes came out. A crossing that
// failed counts against the uplink only when its outside node passed with
// someone else: a dead node beyond the uplink says nothing of it.
struct Crossing {
  std::size_t inside = 0, inside_failed = 0, inside_passed = 0;
  std::size_t across = 0, across_failed = 0, across_passed = 0;
  std::size_t across_against = 0; // failed, its outside node good elsewhere
  std::size_t outside_passed = 0;
};

// Each node's switches, its own first, up to the top.
using Paths = std::map<std::string, std::vector<std::string>>;

Paths paths_of(const std::vector<PairRecord> &records,
               const Topology &topology) {
  Paths paths;
  for (const auto &record : records) {
    for (const auto *node : {&record.pair.first, &record.pair.second}) {
      paths.try_emplace(*node, topology.path_of(*node));
    }
  }
  return paths;
}

bool contains(const std::vector<std::string> &path, const std::string &name) {
  return std::find(path.begin(), path.end(), name) != path.end();
}

// Counts one pair's outcome against the switch: INSIDE of its nodes are
// under it, the first of them when FIRST_INSIDE.
void count_pair(Crossing &count, const Partners &with, const Pair &pair,
                Verdict verdict, int inside, bool first_inside) {
  const bool failed = verdict == Verdict::failed;
  const bool passed = verdict == Verdict::passed || verdict == Verdict::flaky;
  if (inside == 2) {
    ++count.inside;
    count.inside_failed += failed ? 1 : 0;
    count.inside_passed += passed ? 1 : 0;
  } else if (inside == 1) {
    ++count.across;
    count.across_failed += failed ? 1 : 0;
    count.across_passed += passed ? 1 : 0;
    const bool against =
        failed && beyond_did_well_elsewhere(with, pair, first_inside);
    count.across_against += against ? 1 : 0;
  } else {
    count.outside_passed += passed ? 1 : 0;
  }
}

Crossing crossing(const std::vector<PairRecord> &records, const Paths &paths,
                  const Partners &passed, const std::string &name) {
  Crossing count;
  for (const auto &record : records) {
    const Verdict verdict = final_verdict(record);
    if (verdict == Verdict::not_run) {
      continue;
    }
    const bool first = contains(paths.at(record.pair.first), name);
    const bool second = contains(paths.at(record.pair.second), name);
    count_pair(count, passed, record.pair, verdict,
               (first ? 1 : 0) + (second ? 1 : 0), first);
  }
  return count;
}

} // namespace

std::set<const PairRecord *>
fabric_faults(const std::vector<PairRecord> &records, const Topology &topology,
              Findings &findings) {
  std::set<const PairRecord *> explained;
  if (topology.empty()) {
    return explained;
  }
  const Partners passed = passed_partners(records);
  const Paths paths = paths_of(records, topology);
  std::vector<std::string> named;
  for (const auto &name : topology.switches()) {
    const auto over = topology.above(name);
    const bool under_named =
        std::any_of(named.begin(), named.end(), [&](const std::string &outer) {
          return contains(over, outer);
        });
    if (under_named) {
      continue;
    }
    const Crossing count = crossing(records, paths, passed, name);
    const bool dead = count.inside > 0 && count.inside_failed == count.inside &&
                      count.across > 0 && count.across_failed == count.across;
    const bool cut = topology.has_uplink(name) && count.inside_passed > 0 &&
                     count.inside_failed == 0 && count.across_passed == 0 &&
                     count.across_against > 0 && count.outside_passed > 0;
    if (!dead && !cut) {
      continue;
    }
    (dead ? findings.suspect_switches : findings.suspect_uplinks)
        .push_back(name);
    named.push_back(name);
    for (const auto &record : records) {
      const bool first = contains(paths.at(record.pair.first), name);
      const bool second = contains(paths.at(record.pair.second), name);
      if (dead ? (first || second) : (first != second)) {
        explained.insert(&record);
      }
    }
  }
  return explained;
}

} // namespace sweep
