// The figures each part of the fabric carries in one sweep: a node, those
// of its pairs; a switch's uplink, those of the pairs that cross it.
#pragma once

#include "decide/verdict.h"
#include "given/topology.h"

#include <map>
#include <string>
#include <vector>

namespace sweep {

struct PartFigures {
  std::map<std::string, std::vector<Figures>> nodes;
  std::map<std::string, std::vector<Figures>> uplinks;
};
// From each pair's last measured try.
PartFigures part_figures(const std::vector<PairRecord> &records,
                         const Topology &topology);

// The best of FIGURES: the highest bandwidth and the lowest latency. A
// part is as fast as its best pair: a slow partner slows one pair, a slow
// part every one.
Figures best_of(const std::vector<Figures> &figures);

} // namespace sweep
