// Which tries were slow: each measured try of a pattern round against the
// tries of its class (inside one switch, or across switches) measured under
// the same conditions, that is in the same round; a round with too few of a
// class, and every retry and confirmation, against the class over the
// pattern rounds. An absolute floor or ceiling, when given, holds as well.
#pragma once

#include "decide/schedule.h"
#include "decide/verdict.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sweep {

// The bars a measured try is held to. Measured alone (alone.h), in turns
// with a reference pair: slow below bandwidth_share of the reference's
// bandwidth, or above latency_factor times its latency and by
// latency_floor_s as well. In the rounds, where pairs measured at once
// share the hosts (and, on the test cluster, two cores), a try below
// screen_share of its class's reference, or above screen_latency times
// it and half latency_floor_s, is a candidate to be measured alone; one
// below crowd_share, or
// above crowd_latency times it and by crowd_floor_s, is slow outright:
// the one bar of a sweep that measures nothing alone. The defaults come
// from the test cluster (docs/measured.md).
struct SlowLimits {
  double bandwidth_share = 0.75;
  double latency_factor = 2;
  double latency_floor_s = 1e-3;
  double screen_share = 0.875; // halfway from bandwidth_share to 1
  double screen_latency = 1.5; // halfway from latency_factor to 1
  bool alone = true;           // candidates are marked, to be measured alone
  double crowd_share = 0.05;
  double crowd_latency = 4;
  double crowd_floor_s = 2e-3;
  std::optional<double> min_bandwidth; // bytes a second
  std::optional<double> max_latency;   // seconds
};
// Whether FIGURES break --min-bandwidth or --max-latency: a data sheet's
// verdict, which no peer measured alone overturns.
bool beyond_limits(const SlowLimits &limits, const Figures &figures);

// The class of a pair: 0 inside a switch (or anywhere, without a tree),
// 1 across switches.
using PairClass = std::function<int(const Pair &)>;
const char *class_name(int pair_class, bool tree);

// The median of VALUES, 0 of none.
double median(std::vector<double> values);
// The medians of one class's figures.
struct Medians {
  std::size_t pairs = 0;
  double latency_s = 0;
  double bandwidth = 0;
};
Medians medians_of(const std::vector<Figures> &figures);
// What a try is held against: the median bandwidth of the class's faster
// half and the median latency of its quicker half. A part that slows many
// pairs of a class at once (an uplink crossed by half a round's pairs)
// drags the median of them all down to its own; the faster half's holds.
Medians reference_of(const std::vector<Figures> &figures);

// The rounds fewer than this many tries of a class are held against the
// sweep's pattern rounds instead; a class the pattern has fewer of, or
// whose reference is itself below the screen of another's (every pair of
// it crosses one slow uplink), against the best other class's.
constexpr std::size_t fewest_to_compare = 3;

class SlowJudge {
public:
  SlowJudge(const SlowLimits &limits, PairClass pair_class);
  // Judges the tries just made, the last of each record in ROUND: a try
  // that passed with figures is marked slow, with why, when it is slow
  // outright for its class, and a candidate below the screen. PATTERN says
  // whether the round was one of the pattern's, whose figures then stand
  // for the fabric.
  void judge(std::vector<PairRecord> &records,
             const std::vector<std::size_t> &round, bool pattern);
  // Screens every pattern try again against the whole pattern's
  // references: a round with no pair of another class (all crossings, on
  // a small allocation) could not tell its class was slow.
  void screen_again(std::vector<PairRecord> &records) const;
  // The fabric as the pattern rounds measured it, by class: the tries of
  // pairs that came to passed in the end.
  [[nodiscard]] std::map<int, Medians>
  fabric(const std::vector<PairRecord> &records) const;

private:
  // The reference of each class of a round's FIGURES (the pattern's where
  // it has too few), each named by the class it came from.
  [[nodiscard]] std::map<int, std::pair<int, Medians>>
  references(const std::map<int, std::vector<Figures>> &measured,
             bool pattern) const;
  [[nodiscard]] std::map<int, std::vector<Figures>>
  measured_of(const std::vector<PairRecord> &records,
              const std::vector<std::size_t> &round) const;
  [[nodiscard]] std::string why_slow(const Figures &figures,
                                     const Medians &reference) const;
  // Why FIGURES are slow against their class's CHOSEN reference, saying
  // whose it was when another class's: or nothing.
  [[nodiscard]] std::string
  why_against(const Figures &figures, int pair_class,
              const std::map<int, std::pair<int, Medians>> &chosen) const;
  void mark(Attempt &attempt, const Medians &reference) const;
  // The reference of the pattern's tries of PAIR_CLASS, kept until a try
  // is added: a retry or a confirmation, a round of one pair when a node's
  // pairs of all of 1,024 run as jobs, would sort half a million again.
  [[nodiscard]] const Medians &pattern_reference(int pair_class) const;
  SlowLimits limits_;
  PairClass class_of_;
  std::map<int, std::vector<Figures>> pattern_; // every passed try, by class
  // pattern_reference's: each class's, and how many tries it was of.
  mutable std::map<int, std::pair<std::size_t, Medians>> kept_;
  // Each pattern try not slow outright: its record, by class.
  std::map<int, std::vector<std::pair<std::size_t, Figures>>> fast_;
};

} // namespace sweep
