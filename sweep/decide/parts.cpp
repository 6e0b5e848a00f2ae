/*
 * Gathers each pair's last measured figures under both its nodes and under every uplink the pair
 * crosses, and picks the best of such a list.
 */
#include "decide/parts.h"

namespace sweep {

PartFigures part_figures(const std::vector<PairRecord> &records,
                         const Topology &topology) {
  PartFigures parts;
  for (const auto &record : records) {
    const Figures *figures = last_figures(record);
    // Pairs with no measured try add nothing.
    if (figures == nullptr) {
      continue;
    }
    parts.nodes[record.pair.first].push_back(*figures);
    parts.nodes[record.pair.second].push_back(*figures);
    for (const auto &name :
         topology.crossed(record.pair.first, record.pair.second)) {
      parts.uplinks[name].push_back(*figures);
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
    // A best latency of 0 counts as none chosen yet, so the first figure's latency replaces it.
    if (best.latency_s == 0 || one.latency_s < best.latency_s) {
      best.latency_s = one.latency_s;
    }
  }
  return best;
}

} // namespace sweep
