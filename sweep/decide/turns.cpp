#include "decide/turns.h"

#include "given/units.h"

#include <algorithm>

namespace sweep {

namespace {

bool latency_only(const Below &under) {
  return !under.forth && !under.back && under.latency;
}

// The figure a slow verdict is taken on: the way below the bar (or the
// slower way), or the latency where only it is.
double slow_figure(const AloneTurn &held, const Below &under) {
  if (latency_only(under)) {
    return held.candidate.latency_s;
  }
  if (under.forth != under.back) {
    return under.forth ? held.candidate.forth : held.candidate.back;
  }
  return held.candidate.bandwidth;
}

// That figure's share of the reference's: for latency, the inverse of how
// many times the reference's it is.
double slow_share(const AloneTurn &held, const Below &under) {
  return latency_only(under)
             ? held.measured.latency_s / held.candidate.latency_s
             : slow_figure(held, under) / held.measured.bandwidth;
}

} // namespace

bool any_below(const Below &below) {
  return below.forth || below.back || below.latency;
}

Below below_bars(const AloneTurn &turn, const SlowLimits &limits) {
  const double bar = limits.bandwidth_share * turn.measured.bandwidth;
  const double latency = turn.measured.latency_s;
  Below under;
  under.forth = turn.candidate.forth < bar;
  under.back = turn.candidate.back < bar;
  under.latency = turn.candidate.latency_s > limits.latency_factor * latency &&
                  turn.candidate.latency_s > latency + limits.latency_floor_s;
  return under;
}

// What TURNS hold the candidate to: its best figures, as a slow part caps
// every turn of its pair while a busy host slows some turns of either
// pair and not others. Over two turns, against the reference's better, so
// that only a reference slowed in both clears a slow pair; over all,
// against the reference's median, which one slowed turn does not move.
AloneTurn held_over(const std::vector<AloneTurn> &turns) {
  const bool all = turns.size() >= static_cast<std::size_t>(alone_turns);
  const auto column = [&](Figures AloneTurn::*whose, double Figures::*field) {
    std::vector<double> values(turns.size());
    std::transform(turns.begin(), turns.end(), values.begin(),
                   [&](const AloneTurn &turn) { return turn.*whose.*field; });
    return values;
  };
  const auto pick = [&](Figures AloneTurn::*whose, double Figures::*field,
                        bool highest) {
    const auto values = column(whose, field);
    return highest ? *std::max_element(values.begin(), values.end())
                   : *std::min_element(values.begin(), values.end());
  };
  AloneTurn held = turns.front();
  for (double Figures::*field :
       {&Figures::bandwidth, &Figures::forth, &Figures::back}) {
    held.candidate.*field = pick(&AloneTurn::candidate, field, true);
  }
  held.candidate.latency_s =
      pick(&AloneTurn::candidate, &Figures::latency_s, false);
  held.measured.bandwidth =
      all ? median(column(&AloneTurn::measured, &Figures::bandwidth))
          : pick(&AloneTurn::measured, &Figures::bandwidth, true);
  held.measured.latency_s =
      all ? median(column(&AloneTurn::measured, &Figures::latency_s))
          : pick(&AloneTurn::measured, &Figures::latency_s, false);
  return held;
}

// Whether a slow verdict is within doubt_share of its bar: a starved
// healthy pair, not a part at half speed, comes that close.
bool in_doubt(const AloneTurn &held, const Below &under,
              const SlowLimits &limits) {
  const double bar =
      latency_only(under) ? 1 / limits.latency_factor : limits.bandwidth_share;
  return slow_share(held, under) >= doubt_share * bar;
}

// Why a pair whose best turn is below the bars is slow: the way that was
// (or the slower way), its best figure, and that figure's share of the
// reference's median, which goes into SHARE.
std::string why_alone(const Pair &pair, std::size_t turns,
                      const AloneTurn &held, const Below &under,
                      bool same_class, double &share) {
  const std::string whose = same_class ? " of its class alone ("
                                       : " of a pair of another class alone (";
  const std::string count =
      std::to_string(turns) + " of " + std::to_string(turns) + ")";
  share = slow_share(held, under);
  const double figure = slow_figure(held, under);
  if (latency_only(under)) {
    return "slow: latency " + latency_text(figure) + ", " +
           share_text(1 / share) + " times that" + whose + count;
  }
  std::string way;
  if (under.forth != under.back) {
    way = under.forth ? " from " + pair.first + " to " + pair.second
                      : " from " + pair.second + " to " + pair.first;
  }
  return "slow: bandwidth " + bandwidth_text(figure) + way + ", " +
         share_text(share) + whose + count;
}

} // namespace sweep
