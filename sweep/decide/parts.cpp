#include "decide/parts.h"

#include <algorithm>
#include <set>

namespace sweep {

PartFigures part_figures(const std::vector<PairRecord> &records,
                         const Topology &topology) {
  PartFigures parts;
  for (const auto &record : records) {
    const Figures *figures = last_figures(record);
    if (figures == nullptr) {
      continue;
    }
    parts.nodes[record.pair.first].push_back(*figures);
    parts.nodes[record.pair.second].push_back(*figures);
    const auto first = topology.path_of(record.pair.first);
    const auto second = topology.path_of(record.pair.second);
    const std::set<std::string> above_first(first.begin(), first.end());
    const std::set<std::string> above_second(second.begin(), second.end());
    // A switch above one end and not the other: its uplink is crossed.
    for (const auto &name : above_first) {
      if (above_second.count(name) == 0) {
        parts.uplinks[name].push_back(*figures);
      }
    }
    for (const auto &name : above_second) {
      if (above_first.count(name) == 0) {
        parts.uplinks[name].push_back(*figures);
      }
    }
  }
  return parts;
}

Figures best_of(const std::vector<Figures> &figures) {
  Figures best;
  for (const auto &one : figures) {
    if (one.bandwidth > best.bandwidth) {
      best.bandwidth = one.bandwidth;
    }
    if (best.latency_s == 0 || one.latency_s < best.latency_s) {
      best.latency_s = one.latency_s;
    }
  }
  return best;
}

} // namespace sweep
