#include "decide/reference.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <tuple>

namespace sweep {

namespace {

// The figures of the last try a pair passed, when it passed in the end.
const Figures *well(const PairRecord &record) {
  if (final_verdict(record) != Verdict::passed) {
    return nullptr;
  }
  const auto last = std::find_if(
      record.attempts.rbegin(), record.attempts.rend(), [](const Attempt &one) {
        return one.verdict == Verdict::passed && one.figures;
      });
  return last == record.attempts.rend() ? nullptr : &*last->figures;
}

} // namespace

std::optional<Reference> reference_for(const std::vector<PairRecord> &records,
                                       std::size_t candidate,
                                       const PairClass &class_of,
                                       const std::set<std::size_t> &refused) {
  const Pair &pair = records[candidate].pair;
  const int own_class = class_of(pair);
  std::set<std::string> doubtful;
  std::map<int, std::vector<double>> bandwidths;
  for (const auto &record : records) {
    if (final_verdict(record) != Verdict::passed || in_doubt(record)) {
      doubtful.insert(record.pair.first);
      doubtful.insert(record.pair.second);
    }
    if (const Figures *figures = well(record);
        figures != nullptr && !in_doubt(record)) {
      bandwidths[class_of(record.pair)].push_back(figures->bandwidth);
    }
  }
  std::map<int, double> medians;
  for (const auto &[pair_class, list] : bandwidths) {
    medians[pair_class] = median(list);
  }
  // Ranked: a pair not itself in question first (when every crossing
  // crosses one slow uplink, all are), then its class, then clear of nodes
  // in doubt, then nearest the median.
  std::optional<std::tuple<bool, bool, bool, double, std::size_t>> best;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Figures *figures = well(records[i]);
    const Pair &other = records[i].pair;
    if (figures == nullptr || refused.count(i) > 0 || figures->bandwidth <= 0 ||
        other.first == pair.first || other.first == pair.second ||
        other.second == pair.first || other.second == pair.second) {
      continue;
    }
    const int other_class = class_of(other);
    const std::tuple<bool, bool, bool, double, std::size_t> rank{
        in_doubt(records[i]), other_class != own_class,
        doubtful.count(other.first) + doubtful.count(other.second) > 0,
        std::abs(std::log(figures->bandwidth / medians[other_class])), i};
    if (!best || rank < *best) {
      best = rank;
    }
  }
  if (!best) {
    return std::nullopt;
  }
  return Reference{std::get<4>(*best), !std::get<1>(*best)};
}

} // namespace sweep
