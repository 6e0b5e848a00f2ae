// Each part held against its own past (--history): a node, link or uplink
// below a share of what it measured in its last sweeps is degraded, even
// when its peers in this sweep are no faster.
#pragma once

#include "decide/verdict.h"
#include "given/history.h"
#include "given/topology.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sweep {

struct Degraded {
  PartKind kind = PartKind::node;
  std::string name;
  std::string peer;     // a link's other node
  double bandwidth = 0; // now, bytes a second
  double held_to = 0;   // its past: what it is held to
  std::string since;    // the start of the first sweep that found it so
};

// The fewest past sweeps a part is held to: fewer is no past to speak of.
constexpr std::size_t fewest_past = 3;

class PastJudge {
public:
  // The parts of RECORDS, each as fast as its best pair (decide/parts.h),
  // a link as its pair; SHARE: below it of its past, a part is degraded;
  // STARTED: when this sweep started.
  PastJudge(const std::vector<PairRecord> &records, const Topology &topology,
            double share, std::string started);

  // Holds the part of KEY, where this sweep measured it, to PAST: the
  // median of its last sweeps, or, where the last of them found it
  // degraded, what it was held to then (so that a part that stays slow is
  // not its own new normal).
  void hold(const PartKey &key, const PartPast &past);

  // KEY's figure in this sweep, where it measured it.
  [[nodiscard]] std::optional<double> now(const PartKey &key) const;

  // What was found, but the links and nodes a degraded node or uplink
  // explains.
  [[nodiscard]] std::vector<Degraded> found() const;

private:
  std::map<PartKey, double> now_;
  const Topology &topology_;
  double share_;
  std::string started_;
  std::vector<Degraded> found_;
};

} // namespace sweep
