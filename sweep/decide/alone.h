// Settling the rounds' candidates alone. Pairs measured at once share the
// hosts (on the test cluster, two cores), and a half-speed link does not
// stand out among them; measured alone, it does. So each pair the rounds
// found below their screen (slow.h) is measured again in a job of its
// own, with nothing else of the sweep running, in turns with a reference
// pair (reference.h) measured just after it, for longer than the rounds
// measure: the host's noise then falls on both alike. It is slow when,
// over three turns (five when that verdict is close to its bar), its best
// stays below the bar of its reference's median: a slow part caps every
// turn of its pair, a busy host slows some turns of either pair and not
// others. Two turns clear it when its better is above the bar of the
// reference's better, one when it matched its reference outright. A
// confirmation pair of a slow node is measured alone the same way, so that
// nodes, links and uplinks are told apart from figures measured alone.
#pragma once

#include "decide/budget.h"
#include "decide/slow.h"
#include "decide/turns.h"
#include "decide/verdict.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace sweep {

// Runs one pair alone and judges its try.
using MeasureAlone = std::function<Attempt(const Pair &pair)>;

struct AloneSummary {
  std::size_t candidates = 0; // pairs of the rounds below their screen
  std::size_t measured = 0;   // pairs measured alone, confirmations too
  std::size_t slow = 0;       // of them, slow alone
  std::size_t left = 0;       // candidates past the cap or the budget
  std::size_t jobs = 0;
  double seconds = 0;
};

class AloneJudge {
public:
  AloneJudge(const SlowLimits &limits, PairClass pair_class,
             const AlonePlan &plan, MeasureAlone measure);
  // Measures alone the candidates among RECORDS' WHICH, lowest share
  // first, up to the cap; with CONFIRMATIONS, each confirmation pair there
  // of a node slow so far. Each pair measured gets one more try, of engine
  // alone: passed, slow, or how its job failed. Returns the pairs that got
  // one.
  std::vector<std::size_t> settle(std::vector<PairRecord> &records,
                                  const std::vector<std::size_t> &which,
                                  bool confirmations);
  [[nodiscard]] const AloneSummary &summary() const { return summary_; }

private:
  std::vector<std::size_t> due(const std::vector<PairRecord> &records,
                               const std::vector<std::size_t> &which,
                               bool confirmations) const;
  bool measure(std::vector<PairRecord> &records, std::size_t index);
  bool fits() const;
  Attempt run(const Pair &pair);

  SlowLimits limits_;
  PairClass class_of_;
  AlonePlan plan_;
  MeasureAlone measure_;
  AloneSummary summary_;
  std::size_t confirmations_ = 0; // confirmation pairs measured alone
};

} // namespace sweep
