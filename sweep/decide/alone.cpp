#include "decide/alone.h"

#include "decide/reference.h"
#include "decide/turns.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace sweep {

namespace {

// A reference whose own job fails is passed over; after this many, the
// pair is left as the rounds judged it.
constexpr int most_refused = 2;

// A job alone that measured: passed, or hung at its end after both ranks
// printed their figures (seen here under load); the rounds judge hangs.
bool measured(const Attempt &attempt) {
  return attempt.figures && (attempt.verdict == Verdict::passed ||
                             attempt.verdict == Verdict::exchanged_then_hung);
}

// The nodes of pairs of the pattern slow so far: their confirmation pairs
// are measured alone too.
std::set<std::string> slow_nodes_of(const std::vector<PairRecord> &records) {
  std::set<std::string> nodes;
  for (const auto &record : records) {
    if (!record.confirmation && final_verdict(record) == Verdict::slow) {
      nodes.insert(record.pair.first);
      nodes.insert(record.pair.second);
    }
  }
  return nodes;
}

// Whether RECORD may be measured alone: not settled alone yet, its tries
// passed or slow (flaky too: a try that hung at its end, MPICH 4.0's
// finalisation on a loaded host, hides no speed), none beyond the data
// sheet's limits, which no peer overturns.
bool open_to_alone(const PairRecord &record, const SlowLimits &limits) {
  const Verdict verdict = final_verdict(record);
  if (settled_alone(record) != nullptr ||
      (verdict != Verdict::passed && verdict != Verdict::slow &&
       verdict != Verdict::flaky)) {
    return false;
  }
  return std::none_of(record.attempts.begin(), record.attempts.end(),
                      [&](const Attempt &attempt) {
                        return attempt.figures &&
                               beyond_limits(limits, *attempt.figures);
                      });
}

// The lowest share of RECORD's candidate tries, or none.
std::optional<double> candidate_share(const PairRecord &record) {
  std::optional<double> share;
  for (const auto &attempt : record.attempts) {
    if (attempt.candidate) {
      share = std::min(share.value_or(1.0), attempt.share);
    }
  }
  return share;
}

} // namespace

AloneJudge::AloneJudge(const SlowLimits &limits, PairClass pair_class,
                       const AlonePlan &plan, MeasureAlone measure)
    : limits_(limits), class_of_(std::move(pair_class)), plan_(plan),
      measure_(std::move(measure)) {}

std::vector<std::size_t> AloneJudge::due(const std::vector<PairRecord> &records,
                                         const std::vector<std::size_t> &which,
                                         bool confirmations) const {
  const auto slow_nodes =
      confirmations ? slow_nodes_of(records) : std::set<std::string>{};
  std::vector<std::pair<double, std::size_t>> ranked;
  for (const std::size_t index : which) {
    const auto &record = records[index];
    if (!open_to_alone(record, limits_)) {
      continue;
    }
    const auto share = candidate_share(record);
    if (confirmations
            ? record.confirmation && slow_nodes.count(record.pair.first) > 0
            : share.has_value()) {
      ranked.emplace_back(share.value_or(1.0), index);
    }
  }
  std::sort(ranked.begin(), ranked.end());
  std::vector<std::size_t> order;
  std::transform(ranked.begin(), ranked.end(), std::back_inserter(order),
                 [](const auto &one) { return one.second; });
  return order;
}

std::vector<std::size_t>
AloneJudge::settle(std::vector<PairRecord> &records,
                   const std::vector<std::size_t> &which, bool confirmations) {
  const auto order = due(records, which, confirmations);
  if (!confirmations) {
    summary_.candidates += order.size();
  }
  std::size_t &used = confirmations ? confirmations_ : summary_.measured;
  std::vector<std::size_t> tried;
  for (const std::size_t index : order) {
    if (used >= plan_.most || !fits()) {
      summary_.left += confirmations ? 0 : 1;
      continue;
    }
    ++used;
    if (measure(records, index)) {
      tried.push_back(index);
    }
  }
  return tried;
}

bool AloneJudge::fits() const {
  return summary_.seconds + plan_.job_bound <= plan_.budget;
}

Attempt AloneJudge::run(const Pair &pair) {
  Attempt attempt = measure_(pair);
  attempt.engine = Engine::alone;
  ++summary_.jobs;
  summary_.seconds += attempt.seconds;
  return attempt;
}

bool AloneJudge::measure(std::vector<PairRecord> &records, std::size_t index) {
  const Pair pair = records[index].pair;
  std::set<std::size_t> refused;
  std::vector<AloneTurn> turns;
  bool same_class = true;
  Attempt mine;
  // What the turns so far hold the pair to, and where it falls short.
  AloneTurn now{};
  Below under{};
  auto wanted = static_cast<std::size_t>(alone_turns);
  while (turns.size() < wanted &&
         refused.size() < static_cast<std::size_t>(most_refused) && fits()) {
    const auto reference = reference_for(records, index, class_of_, refused);
    if (!reference) {
      break;
    }
    mine = run(pair);
    if (!measured(mine)) {
      // Alone, it failed: a try as any other, with how it failed.
      mine.alone = turns;
      records[index].attempts.push_back(std::move(mine));
      return true;
    }
    if (!fits()) {
      break;
    }
    const Pair &other = records[reference->index].pair;
    const Attempt theirs = run(other);
    if (!measured(theirs)) {
      refused.insert(reference->index);
      continue;
    }
    turns.push_back({*mine.figures, other, *theirs.figures});
    same_class = same_class && reference->same_class;
    now = held_over(turns);
    under = below_bars(now, limits_);
    // One turn clears nothing: a reference slowed in that turn alone, as
    // a busy host does, would clear a slow pair.
    if (turns.size() > 1 && !any_below(under)) {
      mine.verdict = Verdict::passed;
      mine.reason.clear();
      mine.alone = turns;
      records[index].attempts.push_back(std::move(mine));
      return true;
    }
    if (turns.size() == static_cast<std::size_t>(alone_turns) &&
        in_doubt(now, under, limits_)) {
      wanted = static_cast<std::size_t>(doubted_turns);
    }
  }
  if (turns.size() < static_cast<std::size_t>(alone_turns)) {
    return false; // no verdict alone: the rounds' stands
  }
  mine.verdict = Verdict::slow;
  mine.reason =
      why_alone(pair, turns.size(), now, under, same_class, mine.share);
  mine.alone = turns;
  records[index].attempts.push_back(std::move(mine));
  ++summary_.slow;
  return true;
}

} // namespace sweep
