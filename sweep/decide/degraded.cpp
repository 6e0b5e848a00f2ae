/*
 * Judges each node, uplink and link of this sweep against its own past sweeps. The constructor
 * fills one map with this sweep's figure per part; hold is then called per part with its past and
 * records any part below the share of what it is held to; found reads those records, dropping
 * parts that a degraded node or uplink already explains, so it reflects only the hold calls made
 * before it.
 */
#include "decide/degraded.h"

#include "decide/parts.h"
#include "decide/slow.h"

#include <algorithm>
#include <set>
#include <utility>

namespace sweep {

PastJudge::PastJudge(const std::vector<PairRecord> &records,
                     const Topology &topology, double share,
                     std::string started)
    : topology_(topology), share_(share), started_(std::move(started)) {
  const PartFigures parts = part_figures(records, topology);
  for (const auto &[name, figures] : parts.nodes) {
    now_[{PartKind::node, name, ""}] = best_of(figures).bandwidth;
  }
  for (const auto &[name, figures] : parts.uplinks) {
    now_[{PartKind::uplink, name, ""}] = best_of(figures).bandwidth;
  }
  // A link takes its pair's last figure; a record for which last_figures gives nothing leaves its
  // link out of now_, so hold skips it.
  for (const auto &record : records) {
    if (const Figures *figures = last_figures(record)) {
      now_[link_key(record.pair.first, record.pair.second)] =
          figures->bandwidth;
    }
  }
}

void PastJudge::hold(const PartKey &key, const PartPast &past) {
  const auto measured = now_.find(key);
  if (measured == now_.end()) {
    return;
  }
  double held_to = 0;
  std::string since = started_;
  // A part found degraded last time keeps its old held_to value and its start date, so the date
  // stays that of the first sweep that found it; otherwise the median needs at least fewest_past
  // figures, and the date is this sweep's start.
  if (past.held_to) {
    held_to = *past.held_to;
    since = past.degraded_since;
  } else if (past.bandwidths.size() >= fewest_past) {
    held_to = median(past.bandwidths);
  } else {
    return;
  }
  // With share 0.8 and held_to 10, a figure of 7.9 is recorded and 8 is not.
  if (measured->second < share_ * held_to) {
    found_.push_back(
        {key.kind, key.name, key.peer, measured->second, held_to, since});
  }
}

std::optional<double> PastJudge::now(const PartKey &key) const {
  const auto measured = now_.find(key);
  return measured != now_.end() ? std::optional<double>(measured->second)
                                : std::nullopt;
}

std::vector<Degraded> PastJudge::found() const {
  std::set<std::string> nodes;
  std::set<std::string> uplinks;
  for (const auto &part : found_) {
    if (part.kind == PartKind::node) {
      nodes.insert(part.name);
    } else if (part.kind == PartKind::uplink) {
      uplinks.insert(part.name);
    }
  }
  // Whether a degraded uplink is crossed between NODE and OTHER, or above
  // NODE where OTHER is empty.
  const auto crosses = [&](const std::string &node, const std::string &other) {
    const auto crossings = topology_.crossed(node, other);
    return std::any_of(
        crossings.begin(), crossings.end(),
        [&](const std::string &name) { return uplinks.count(name) != 0; });
  };
  std::vector<Degraded> named;
  // A link is dropped when either end is a degraded node or a degraded uplink lies between them,
  // and a node when a degraded uplink lies above it; uplinks themselves are always kept.
  for (const auto &part : found_) {
    if (part.kind == PartKind::link &&
        (nodes.count(part.name) != 0 || nodes.count(part.peer) != 0 ||
         crosses(part.name, part.peer))) {
      continue;
    }
    if (part.kind == PartKind::node && crosses(part.name, "")) {
      continue;
    }
    named.push_back(part);
  }
  return named;
}

} // namespace sweep
