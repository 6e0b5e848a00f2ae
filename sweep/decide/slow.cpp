/*
 * Judges tries slow, either by fixed limits or against a reference built from the faster half of
 * comparable pairs. SlowJudge appends each pattern round's passed figures to pattern_ by class,
 * and judge() checks every try of a round against a reference chosen per class, borrowing the best
 * class's or the pooled pattern's when a class has too few. Pattern tries that were not slow go
 * into fast_, so screen_again() can screen them again once the whole pattern is in, and fabric()
 * reports the medians of those whose pairs passed in the end.
 */
#include "decide/slow.h"

#include "given/units.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>

namespace sweep {

namespace {

// The reference of all the pattern's pairs together, of no one class.
constexpr int every_class = -1;

// The latencies and the bandwidths of FIGURES, each in a list of its own.
std::pair<std::vector<double>, std::vector<double>>
columns(const std::vector<Figures> &figures) {
  std::pair<std::vector<double>, std::vector<double>> lists;
  for (const auto &one : figures) {
    lists.first.push_back(one.latency_s);
    lists.second.push_back(one.bandwidth);
  }
  return lists;
}

} // namespace

// Taken by value because nth_element reorders it; empty gives 0. For an even size it averages the
// middle element and the largest below it: {4,1,3,2} puts 3 at index 2, the largest before it is
// 2, giving 2.5.
double median(std::vector<double> values) {
  if (values.empty()) {
    return 0;
  }
  const auto middle =
      values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  const double upper = *middle;
  if (values.size() % 2 == 1) {
    return upper;
  }
  return (upper + *std::max_element(values.begin(), middle)) / 2;
}

// Half is the size rounded up; nth_element leaves the half lowest latencies, and with greater<>
// the half highest bandwidths, in front. Bandwidths {10,9,8,1}: half 2, front {10,9}, reference
// 9.5.
Medians reference_of(const std::vector<Figures> &figures) {
  auto [latencies, bandwidths] = columns(figures);
  const auto half = static_cast<std::ptrdiff_t>((figures.size() + 1) / 2);
  // The quicker and the faster half, each in front, in linear time: a
  // mesh of all pairs of 1,024 holds half a million.
  std::nth_element(latencies.begin(), latencies.begin() + half,
                   latencies.end());
  std::nth_element(bandwidths.begin(), bandwidths.begin() + half,
                   bandwidths.end(), std::greater<>());
  return {figures.size(), median({latencies.begin(), latencies.begin() + half}),
          median({bandwidths.begin(), bandwidths.begin() + half})};
}

// Without a tree every pair is one class, named "all"; with one, class 0 is inside a switch and
// any other class across.
const char *class_name(int pair_class, bool tree) {
  if (!tree) {
    return "all";
  }
  return pair_class == 0 ? "inside" : "across";
}

// Medians over every figure, unlike reference_of's faster half.
Medians medians_of(const std::vector<Figures> &figures) {
  const auto [latencies, bandwidths] = columns(figures);
  return {figures.size(), median(latencies), median(bandwidths)};
}

// An unset limit never counts; either set limit crossed is enough.
bool beyond_limits(const SlowLimits &limits, const Figures &figures) {
  return (limits.min_bandwidth && figures.bandwidth < *limits.min_bandwidth) ||
         (limits.max_latency && figures.latency_s > *limits.max_latency);
}

SlowJudge::SlowJudge(const SlowLimits &limits, PairClass pair_class)
    : limits_(limits), class_of_(std::move(pair_class)) {}

// Fixed limits are tested first and win over the reference; a reference of no pairs leaves only
// those limits.
std::string SlowJudge::why_slow(const Figures &figures,
                                const Medians &reference) const {
  if (limits_.min_bandwidth && figures.bandwidth < *limits_.min_bandwidth) {
    return "bandwidth " + bandwidth_text(figures.bandwidth) + ", below " +
           bandwidth_text(*limits_.min_bandwidth) + " (--min-bandwidth)";
  }
  if (limits_.max_latency && figures.latency_s > *limits_.max_latency) {
    return "latency " + latency_text(figures.latency_s) + ", above " +
           latency_text(*limits_.max_latency) + " (--max-latency)";
  }
  if (reference.pairs == 0) {
    return "";
  }
  if (figures.bandwidth < limits_.crowd_share * reference.bandwidth) {
    return "bandwidth " + bandwidth_text(figures.bandwidth) + " against " +
           bandwidth_text(reference.bandwidth) +
           ", the median of the faster half";
  }
  // Latency needs both the ratio and the floor: with a reference of 10, crowd_latency 2 and a
  // floor of 5, a try must exceed 20 and 15, so 20.
  if (figures.latency_s > limits_.crowd_latency * reference.latency_s &&
      figures.latency_s > reference.latency_s + limits_.crowd_floor_s) {
    return "latency " + latency_text(figures.latency_s) + " against " +
           latency_text(reference.latency_s) +
           ", the median of the quicker half";
  }
  return "";
}

// A try's share of its reference, the lesser of bandwidth's and latency's;
// below the screen, a candidate to be measured alone.
void SlowJudge::mark(Attempt &attempt, const Medians &reference) const {
  // Callers pass only tries that have figures.
  const Figures &figures = *attempt.figures;
  // Without a usable reference or latency, share and candidate stay as they were.
  if (reference.pairs == 0 || reference.bandwidth <= 0 ||
      figures.latency_s <= 0) {
    return;
  }
  const double bandwidth = figures.bandwidth / reference.bandwidth;
  // Latency counts only past half the floor: on a busy host it wanders by
  // a tenth of a millisecond whatever the link.
  const bool late =
      figures.latency_s > limits_.screen_latency * reference.latency_s &&
      figures.latency_s > reference.latency_s + limits_.latency_floor_s / 2;
  // Bandwidth share 0.9 with a reference latency of 10 and a late try at 20 gives min(0.9, 0.5) =
  // 0.5.
  attempt.share =
      late ? std::min(bandwidth, reference.latency_s / figures.latency_s)
           : bandwidth;
  // A try already past the fixed limits is never a candidate for measuring alone.
  attempt.candidate = limits_.alone && !beyond_limits(limits_, figures) &&
                      (bandwidth < limits_.screen_share || late);
}

// Own references come only from classes in pattern_: the round's own figures for a pattern round
// with enough of them, else the accumulated pattern list; classes with too few get none here.
std::map<int, std::pair<int, Medians>>
SlowJudge::references(const std::map<int, std::vector<Figures>> &measured,
                      bool pattern) const {
  std::map<int, std::pair<int, Medians>> own;
  for (const auto &[pair_class, all] : pattern_) {
    const auto found = measured.find(pair_class);
    const bool here = pattern && found != measured.end() &&
                      found->second.size() >= fewest_to_compare;
    if (here) {
      own[pair_class] = {pair_class, reference_of(found->second)};
    } else if (all.size() >= fewest_to_compare) {
      own[pair_class] = {pair_class, pattern_reference(pair_class)};
    }
  }
  // The best class's reference serves a class with none, or one whose
  // reference is itself below the screen of it.
  std::optional<std::pair<int, Medians>> best;
  for (const auto &[pair_class, reference] : own) {
    if (!best || reference.second.bandwidth > best->second.bandwidth) {
      best = reference;
    }
  }
  if (!best) {
    // No class has enough: every pair the pattern measured, together.
    std::vector<Figures> pooled;
    for (const auto &[pair_class, all] : pattern_) {
      pooled.insert(pooled.end(), all.begin(), all.end());
    }
    if (pooled.size() >= fewest_to_compare) {
      best = {every_class, reference_of(pooled)};
    }
  }
  std::map<int, std::pair<int, Medians>> chosen;
  for (const auto &[pair_class, figures] : measured) {
    const auto found = own.find(pair_class);
    // A class keeps its own reference unless it falls below screen_share of the best: with 0.5 and
    // a best of 100, an own 40 is replaced by the best.
    if (found != own.end() &&
        (!best || found->second.second.bandwidth >=
                      limits_.screen_share * best->second.bandwidth)) {
      chosen[pair_class] = found->second;
    } else if (best) {
      chosen[pair_class] = *best;
    }
  }
  return chosen;
}

std::map<int, std::vector<Figures>>
SlowJudge::measured_of(const std::vector<PairRecord> &records,
                       const std::vector<std::size_t> &round) const {
  // A class whose tries all hung is there, with no figures of its own.
  std::map<int, std::vector<Figures>> measured;
  for (const std::size_t index : round) {
    const auto &record = records[index];
    const Attempt &attempt = record.attempts.back();
    if (attempt.verdict == Verdict::exchanged_then_hung && attempt.figures) {
      measured[class_of_(record.pair)];
    } else if (attempt.verdict == Verdict::passed && attempt.figures) {
      measured[class_of_(record.pair)].push_back(*attempt.figures);
    }
  }
  return measured;
}

std::string SlowJudge::why_against(
    const Figures &figures, int pair_class,
    const std::map<int, std::pair<int, Medians>> &chosen) const {
  const auto found = chosen.find(pair_class);
  if (found == chosen.end()) {
    return why_slow(figures, Medians{});
  }
  std::string why = why_slow(figures, found->second.second);
  // A borrowed reference is named in the reason, so the text shows what the try was held against.
  if (!why.empty() && found->second.first != pair_class) {
    why += found->second.first == every_class ? " of every pair"
                                              : " of another class";
  }
  return why;
}

const Medians &SlowJudge::pattern_reference(int pair_class) const {
  // at() throws for a class never recorded; references() asks only for classes found in pattern_.
  const auto &all = pattern_.at(pair_class);
  auto &kept = kept_[pair_class];
  // Cached by list size: pattern_ lists only grow by appending, so an unchanged size means an
  // unchanged list.
  if (kept.first != all.size()) {
    kept = {all.size(), reference_of(all)};
  }
  return kept.second;
}

void SlowJudge::judge(std::vector<PairRecord> &records,
                      const std::vector<std::size_t> &round, bool pattern) {
  // Pattern figures are appended before references are chosen, so each class is present in
  // pattern_ and a pattern round counts its own tries.
  const auto measured = measured_of(records, round);
  if (pattern) {
    for (const auto &[pair_class, figures] : measured) {
      auto &all = pattern_[pair_class];
      all.insert(all.end(), figures.begin(), figures.end());
    }
  }
  // A retry or a confirmation holds only the pairs in question: they are
  // held against the pattern's.
  const auto chosen = references(measured, pattern);
  for (const std::size_t index : round) {
    auto &record = records[index];
    Attempt &attempt = record.attempts.back();
    // A hung try is judged but never marked a candidate nor kept in fast_.
    const bool hung = attempt.verdict == Verdict::exchanged_then_hung;
    if ((attempt.verdict != Verdict::passed && !hung) || !attempt.figures) {
      continue;
    }
    const int pair_class = class_of_(record.pair);
    const auto found = chosen.find(pair_class);
    const Medians reference =
        found == chosen.end() ? Medians{} : found->second.second;
    const std::string why = why_against(*attempt.figures, pair_class, chosen);
    if (hung) {
      // It hung: judged, but never the reference of others.
      attempt.hung_slow = !why.empty();
      attempt.reason += why.empty() ? "" : "; slow: " + why;
    } else if (!why.empty()) {
      attempt.verdict = Verdict::slow;
      attempt.reason = "slow: " + why;
      // Marked after it is made slow, so its share is still recorded; it becomes a candidate only
      // within the fixed limits.
      mark(attempt, reference);
    } else {
      mark(attempt, reference);
      if (pattern) {
        // Kept with its record's index so screen_again and fabric can find the record later.
        fast_[pair_class].emplace_back(index, *attempt.figures);
      }
    }
  }
}

void SlowJudge::screen_again(std::vector<PairRecord> &records) const {
  // With pattern false every class's reference comes from its whole pattern list, not any one
  // round.
  const auto chosen = references(pattern_, false);
  for (const auto &[pair_class, tries] : fast_) {
    const auto found = chosen.find(pair_class);
    if (found == chosen.end()) {
      continue;
    }
    for (const auto &[index, figures] : tries) {
      for (auto &attempt : records[index].attempts) {
        if (attempt.engine == Engine::alone ||
            attempt.verdict != Verdict::passed || !attempt.figures) {
          continue;
        }
        // Marked on a copy so a try that is no longer a candidate keeps its earlier mark; this
        // only adds candidates or lowers shares.
        Attempt again = attempt;
        mark(again, found->second.second);
        if (again.candidate &&
            (!attempt.candidate || again.share < attempt.share)) {
          attempt.candidate = true;
          attempt.share = again.share;
        }
      }
    }
  }
}

std::map<int, Medians>
SlowJudge::fabric(const std::vector<PairRecord> &records) const {
  std::map<int, Medians> fabric;
  for (const auto &[pair_class, tries] : fast_) {
    std::vector<Figures> figures;
    for (const auto &[index, one] : tries) {
      // Only pairs whose final verdict is passed, so a pair later found slow or failing drops out
      // of the fabric.
      if (final_verdict(records[index]) == Verdict::passed) {
        figures.push_back(one);
      }
    }
    if (!figures.empty()) {
      fabric[pair_class] = medians_of(figures);
    }
  }
  return fabric;
}

} // namespace sweep
