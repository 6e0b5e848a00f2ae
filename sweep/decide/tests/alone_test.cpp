/*
 * Exercises AloneJudge, reference_for and a whole run_sweep with attribute, over records written
 * as short text. screened turns a line such as "n1-n2 C, n3-n4 P" into records whose passed tries
 * carry figures and whose C or slow tries are candidates. Alone answers each job alone from
 * figures set per pair, turn by turn, and logs each job's name, so the tests check the verdicts
 * together with the count and order of jobs. The last test runs the sweep with rounds whose
 * bandwidth is scattered down to a fifth, so that only figures measured alone can single out the
 * half-speed node or link.
 */
#include "decide/alone.h"
#include "decide/blame.h"
#include "decide/reference.h"
#include "decide/sweeper.h"
#include "records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using sweep::Figures;
using sweep::Verdict;
using Names = std::vector<std::string>;

// Every pair in class 0, so any pair can serve as a reference for any other.
const auto one_class = [](const sweep::Pair &) { return 0; };
// n1 to n4 under one switch, the rest under another.
const auto two_classes = [](const sweep::Pair &pair) {
  // Reads the number after the first character: n5 gives 5, leaf 1, so n1-n5 is class 1 and n3-n4
  // class 0.
  const auto leaf = [](const std::string &node) {
    return std::stoi(node.substr(1)) <= 4 ? 0 : 1;
  };
  return leaf(pair.first) == leaf(pair.second) ? 0 : 1;
};

// Records written short (records.h), with C for a try the rounds passed
// below their screen; each passed try measured BANDWIDTH, give or take
// by pair.
std::vector<sweep::PairRecord> screened(const std::string &text,
                                        double bandwidth = 1e9) {
  // records() is given P in place of each C; the text itself is still read below to mark the
  // candidates.
  std::string plain = text;
  for (auto &character : plain) {
    character = character == 'C' ? 'P' : character;
  }
  auto list = records(plain);
  std::size_t at = 0;
  std::size_t nth = 0;
  for (auto &record : list) {
    // Cycles 1, 1.01, 1.02 by record order, so the third record measures 1.02e9 and the pairs of
    // one class are not all equal.
    const double scatter = 1 + 0.01 * static_cast<double>(nth++ % 3);
    // Searching on from the last match finds each record's own name; tries is the text after the
    // space that follows it, whose i-th character is the letter of attempt i.
    at = text.find(record.pair.first + "-" + record.pair.second, at);
    const std::string tries = text.substr(text.find(' ', at) + 1);
    for (std::size_t i = 0; i < record.attempts.size(); ++i) {
      auto &attempt = record.attempts[i];
      if (attempt.verdict == Verdict::passed ||
          attempt.verdict == Verdict::slow) {
        // Slow tries get figures too, so a pair slow in the rounds has something to be settled
        // against.
        attempt.figures = Figures{5e-6, bandwidth * scatter};
        attempt.share = 1;
      }
      // Slow tries are candidates as well, so a pair written S is measured alone; share 0.4
      // replaces the 1 set just above.
      if (tries[i] == 'C' || attempt.verdict == Verdict::slow) {
        attempt.candidate = true;
        attempt.share = 0.4;
      }
    }
  }
  return list;
}

std::string probe_out(double latency, double forth, double back) {
  std::string out;
  // Rank 0 reports forth and rank 1 back, so Figures with unequal directions show one way slow, as
  // in the one-lane cases.
  for (int rank = 0; rank < 2; ++rank) {
    out +=
        "exchange-probe rank=" + std::to_string(rank) +
        " partner=" + std::to_string(1 - rank) +
        " value=777 latency_s=" + std::to_string(latency) +
        " bandwidth_bytes_per_s=" + std::to_string(rank == 0 ? forth : back) +
        " bytes=1 seconds=1\n";
  }
  return out;
}

// A fabric measured alone: each pair's figures by name, turn by turn
// (the last repeated), 1 GB/s and 5 us otherwise; a pair named in FAIL
// fails. Every job is logged.
struct Alone {
  std::map<std::string, std::vector<Figures>> figures;
  std::set<std::string> fail;
  std::vector<std::string> jobs;
  std::map<std::string, std::size_t> turn;
  // Counted against the budget of the AlonePlan: with 10 and a budget of 30, three jobs fit.
  double seconds = 2; // each job's

  sweep::Attempt operator()(const sweep::Pair &pair) {
    const std::string name = pair.first + "-" + pair.second;
    jobs.push_back(name);
    sweep::Outcome outcome;
    outcome.seconds = seconds;
    // A failing job returns status 1 and "broken", which becomes the reason the fails case
    // expects.
    if (fail.count(name) > 0) {
      outcome.status = 1;
      outcome.err = "broken\n";
      return sweep::judge(outcome, 15, true);
    }
    Figures measured{5e-6, 1e9};
    if (const auto found = figures.find(name); found != figures.end()) {
      const auto &list = found->second;
      // Clamped to the last entry: {starved, fine} gives starved, then fine on every later turn.
      measured = list[std::min(turn[name]++, list.size() - 1)];
    }
    outcome.status = 0;
    outcome.out = probe_out(measured.latency_s, measured.forth, measured.back);
    return sweep::judge(outcome, 15, true);
  }
};

// job_bound is 10, so a budget of 1000 covers a hundred jobs, and 30 only three.
sweep::AlonePlan plan(std::size_t most = 16, double budget = 1000) {
  sweep::AlonePlan alone;
  alone.most = most;
  alone.job_bound = 10;
  alone.budget = budget;
  return alone;
}

// All indices, so settle considers every record of LIST.
std::vector<std::size_t> every(const std::vector<sweep::PairRecord> &list) {
  std::vector<std::size_t> all(list.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    all[i] = i;
  }
  return all;
}

TEST(Alone, EachCandidateIsSettledByItsTurnsBesideAReference) {
  const Figures half{5e-6, 5e8};
  const Figures fine{5e-6, 9.5e8};
  const Figures even{5e-6, 1e9};
  const Figures starved{5e-6, 4e8};
  const Figures slowed{5e-6, 6e8};
  const Figures close{5e-6, 7e8}; // below the bar of 0.75, within a fifth
  struct Case {
    const char *what;
    std::vector<Figures> turns;  // n1-n2's, alone
    std::vector<Figures> theirs; // its references', alone (1 GB/s)
    bool fails;
    Verdict verdict;
    std::size_t jobs;
    std::string reason;
  };
  // Under the default limits, half at 5e8 against 1e9 is 0.50, below 0.75, so it is slow after
  // three turns of two jobs each; against slowed at 6e8 it is 0.83 and cleared after two. The busy
  // host's 1.2e-4 s is 24 times the reference's 5e-6 s but only 1.15e-4 s above it, under the 1e-3
  // floor, so it passes.
  const Case cases[] = {
      {"half speed: below in every turn",
       {half},
       {},
       false,
       Verdict::slow,
       6,
       "slow: bandwidth 500.0 MB/s, 0.50 of its class alone (3 of 3)"},
      {"half speed, its reference starved in a turn: held to its median",
       {half},
       {even, starved, even},
       false,
       Verdict::slow,
       6,
       "slow: bandwidth 500.0 MB/s, 0.50 of its class alone (3 of 3)"},
      {"half speed, its reference slowed in two turns: cleared",
       {half},
       {slowed},
       false,
       Verdict::passed,
       4,
       ""},
      {"starved in the rounds, its reference's equal alone: two turns",
       {even},
       {},
       false,
       Verdict::passed,
       4,
       ""},
      {"half speed, its reference starved below it in the first turn",
       {half},
       {starved, even, even},
       false,
       Verdict::slow,
       6,
       "slow: bandwidth 500.0 MB/s, 0.50 of its class alone (3 of 3)"},
      {"starved in the rounds, fine alone: a second turn",
       {fine},
       {},
       false,
       Verdict::passed,
       4,
       ""},
      {"starved in one turn of its own: cleared by its better of two",
       {starved, fine},
       {},
       false,
       Verdict::passed,
       4,
       ""},
      {"starved in two turns of its own: cleared by its best",
       {starved, starved, fine},
       {},
       false,
       Verdict::passed,
       6,
       ""},
      {"close to the bar in three turns: two more, the fourth clears it",
       {close, close, close, fine},
       {},
       false,
       Verdict::passed,
       8,
       ""},
      {"close to the bar in every turn: slow after five",
       {close},
       {},
       false,
       Verdict::slow,
       10,
       "slow: bandwidth 700.0 MB/s, 0.70 of its class alone (5 of 5)"},
      {"one way close to the bar: five turns too",
       {Figures{5e-6, 7e8, 1e9, 7e8}},
       {},
       false,
       Verdict::slow,
       10,
       "slow: bandwidth 700.0 MB/s from n2 to n1, 0.70 of its class alone "
       "(5 of 5)"},
      {"latency close to its bar of twice: five turns",
       {Figures{2.4e-3, 1e9}, Figures{2.4e-3, 1e9}, Figures{2.4e-3, 1e9},
        Figures{5e-6, 1e9}},
       {Figures{1.1e-3, 1e9}},
       false,
       Verdict::passed,
       8,
       ""},
      {"one lane: one way only",
       {Figures{5e-6, 4e8, 4e8, 1e9}},
       {},
       false,
       Verdict::slow,
       6,
       "slow: bandwidth 400.0 MB/s from n1 to n2, 0.40 of its class alone "
       "(3 of 3)"},
      {"the other way",
       {Figures{5e-6, 4e8, 1e9, 4e8}},
       {},
       false,
       Verdict::slow,
       6,
       "slow: bandwidth 400.0 MB/s from n2 to n1, 0.40 of its class alone "
       "(3 of 3)"},
      {"latency",
       {Figures{3e-3, 1e9}},
       {},
       false,
       Verdict::slow,
       6,
       "slow: latency 3000.0 us, 600.00 times that of its class alone (3 of "
       "3)"},
      {"a busy host's latency, a tenth of a millisecond",
       {Figures{1.2e-4, 1e9}},
       {},
       false,
       Verdict::passed,
       4,
       ""},
      {"fails alone", {}, {}, true, Verdict::flaky, 1, "broken"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Only n1-n2 is a candidate; the three other pairs are passed tries its references can come
    // from.
    auto list = screened("n1-n2 C, n3-n4 P, n5-n6 P, n7-n8 P");
    Alone fabric;
    fabric.figures["n1-n2"] = c.turns;
    // With no figures of their own, the references measure the default 5 us and 1 GB/s.
    if (!c.theirs.empty()) {
      for (const char *other : {"n3-n4", "n5-n6", "n7-n8"}) {
        fabric.figures[other] = c.theirs;
      }
    }
    if (c.fails) {
      fabric.fail.insert("n1-n2");
    }
    sweep::AloneJudge judge({}, one_class, plan(), std::ref(fabric));
    judge.settle(list, every(list), false);
    EXPECT_EQ(sweep::final_verdict(list[0]), c.verdict);
    EXPECT_EQ(fabric.jobs.size(), c.jobs);
    const auto &last = list[0].attempts.back();
    EXPECT_EQ(last.engine, sweep::Engine::alone);
    EXPECT_EQ(last.reason, c.reason);
    // One alone entry per turn of two jobs; the failing case ran one job and records no turn.
    EXPECT_EQ(last.alone.size(), c.jobs / 2);
    // Each turn's reference ran just after the pair: none of its nodes.
    for (std::size_t i = 1; i < fabric.jobs.size(); i += 2) {
      EXPECT_EQ(fabric.jobs[i - 1], "n1-n2");
      EXPECT_EQ(fabric.jobs[i].find("n1"), std::string::npos);
      EXPECT_EQ(fabric.jobs[i].find("n2-"), std::string::npos);
    }
    EXPECT_EQ(judge.summary().slow, c.verdict == Verdict::slow ? 1U : 0U);
    EXPECT_EQ(judge.summary().jobs, c.jobs);
  }
}

TEST(Alone, TheLowestFirstUpToTheCapAndWithinTheBudget) {
  // Settled lowest share first under a cap of two: n3-n4 (0.2) runs jobs 0 to 3, n5-n6 (0.5) jobs
  // 4 to 7, and n1-n2 (0.6) is left, so 8 jobs means two turns each.
  auto list = screened("n1-n2 C, n3-n4 C, n5-n6 C, n7-n8 P, n9-n10 P");
  list[0].attempts[0].share = 0.6;
  list[1].attempts[0].share = 0.2;
  list[2].attempts[0].share = 0.5;
  Alone fabric;
  sweep::AloneJudge judge({}, one_class, plan(2), std::ref(fabric));
  judge.settle(list, every(list), false);
  EXPECT_EQ(fabric.jobs.size(), 8U);
  EXPECT_EQ(fabric.jobs[0], "n3-n4");
  EXPECT_EQ(fabric.jobs[4], "n5-n6");
  EXPECT_EQ(judge.summary().candidates, 3U);
  EXPECT_EQ(judge.summary().measured, 2U);
  EXPECT_EQ(judge.summary().left, 1U);
  // Past the cap, the rounds' verdict stands.
  EXPECT_EQ(list[0].attempts.size(), 1U);
  EXPECT_EQ(sweep::final_verdict(list[0]), Verdict::passed);

  // A budget of three jobs' bounds: one turn, and the next pair's first
  // job, which cannot be followed by its reference's.
  auto again = screened("n1-n2 S, n3-n4 S, n5-n6 P, n7-n8 P");
  Alone slow;
  // Each job takes its whole bound, so the budget of 30 is spent after three jobs.
  slow.seconds = 10;
  slow.figures["n1-n2"] = {Figures{5e-6, 1e6}};
  slow.figures["n3-n4"] = {Figures{5e-6, 1e6}};
  sweep::AloneJudge short_of_time({}, one_class, plan(16, 30), std::ref(slow));
  short_of_time.settle(again, every(again), false);
  EXPECT_EQ(slow.jobs.size(), 3U);
  EXPECT_EQ(short_of_time.summary().slow, 0U);
  // Unsettled, a pair slow in the rounds stays slow.
  EXPECT_EQ(sweep::final_verdict(again[0]), Verdict::slow);
}

TEST(Alone, AReferenceThatFailsIsPassedOverAndAnotherClassServesWhenNeeded) {
  auto list = screened("n1-n2 C, n3-n4 P, n5-n6 P, n7-n8 P");
  Alone fabric;
  fabric.figures["n1-n2"] = {Figures{5e-6, 5e8}};
  // Every possible reference fails, so no turn completes.
  fabric.fail = {"n3-n4", "n5-n6", "n7-n8"};
  // A reference existed before any failed, so the missing verdict comes from the failures alone.
  const auto first = sweep::reference_for(list, 0, one_class, {});
  ASSERT_TRUE(first);
  sweep::AloneJudge judge({}, one_class, plan(), std::ref(fabric));
  judge.settle(list, every(list), false);
  // Two references failed: no verdict alone, the rounds' stands.
  EXPECT_EQ(fabric.jobs.size(), 4U);
  EXPECT_EQ(sweep::final_verdict(list[0]), Verdict::passed);

  // Every crossing crosses one slow uplink: they are held against pairs
  // inside a switch, and the reason says so.
  auto across = screened("n1-n5 C, n2-n6 C, n3-n4 P, n7-n8 P");
  Alone uplink;
  uplink.figures["n1-n5"] = {Figures{5e-6, 4e8}};
  uplink.figures["n2-n6"] = {Figures{5e-6, 4e8}};
  sweep::AloneJudge tree({}, two_classes, plan(), std::ref(uplink));
  tree.settle(across, every(across), false);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(sweep::final_verdict(across[i]), Verdict::slow);
    EXPECT_EQ(across[i].attempts.back().reason,
              "slow: bandwidth 400.0 MB/s, 0.40 of a pair of another class "
              "alone (3 of 3)");
  }
}

TEST(Alone, TheReferenceIsOfItsClassClearOfDoubtAndNearItsMedian) {
  struct Case {
    const char *what;
    const char *evidence;
    std::set<std::size_t> refused;
    std::string reference; // empty: none
    bool same_class;
  };
  const Case cases[] = {
      {"its class, sharing no node",
       "n1-n2 C, n2-n3 P, n3-n4 P, n5-n6 P",
       {},
       "n3-n4",
       true},
      {"clear of a pair still in question",
       "n1-n2 C, n3-n4 P, n4-n5 C, n6-n7 P",
       {},
       "n6-n7",
       true},
      {"another class when its own has none",
       "n1-n5 C, n2-n3 P",
       {},
       "n2-n3",
       false},
      {"refused passed over", "n1-n2 C, n3-n4 P, n5-n6 P", {1}, "n5-n6", true},
      {"a slow pair is no reference", "n1-n2 C, n3-n4 S", {}, "", true},
      {"a pair in question when every other is",
       "n1-n2 C, n3-n4 C, n5-n6 C",
       {},
       "n3-n4",
       true},
      {"one not in question before its class",
       "n1-n2 C, n5-n6 C, n3-n7 P",
       {},
       "n3-n7",
       false},
      {"none left", "n1-n2 C, n2-n3 P", {}, "", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const auto list = screened(c.evidence);
    const auto found = sweep::reference_for(list, 0, two_classes, c.refused);
    if (c.reference.empty()) {
      EXPECT_FALSE(found);
      continue;
    }
    ASSERT_TRUE(found);
    const auto &pair = list[found->index].pair;
    EXPECT_EQ(pair.first + "-" + pair.second, c.reference);
    EXPECT_EQ(found->same_class, c.same_class);
  }
  // Nearest the median of its class: not the fastest, not the slowest.
  auto spread = screened("n1-n2 C, n3-n4 P, n5-n6 P, n7-n8 P");
  // Bandwidths 2e9, 1e9 and 3e8 have their median at 1e9, so the pair at index 2 is chosen.
  spread[1].attempts[0].figures = Figures{5e-6, 2e9};
  spread[2].attempts[0].figures = Figures{5e-6, 1e9};
  spread[3].attempts[0].figures = Figures{5e-6, 3e8};
  const auto middle = sweep::reference_for(spread, 0, one_class, {});
  ASSERT_TRUE(middle);
  EXPECT_EQ(middle->index, 2U);
}

// Sixteen nodes in a ring, measured in rounds where pairs starve each
// other (each scattered down to a fifth, whatever its path could carry)
// and alone within 3%: a node at half speed, a link at half speed, and
// nothing else named; healthy, nothing named and few pairs measured alone.
TEST(Alone, HalfSpeedHiddenInBusyRoundsIsNamedFromFiguresAlone) {
  struct Case {
    const char *what;
    std::string slow_node;
    sweep::Pair slow_link;
    Names nodes;
    Names links;
  };
  const Case cases[] = {
      {"a node", "n5", {}, {"n5"}, {}},
      {"a link", "", {"n11", "n12"}, {}, {"n11-n12"}},
      {"healthy", "", {}, {}, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> nodes;
    for (int i = 1; i <= 16; ++i) {
      nodes.push_back("n" + std::to_string(i));
    }
    const auto capacity = [&](const sweep::Pair &pair) {
      const bool node = pair.first == c.slow_node || pair.second == c.slow_node;
      const bool link = (pair.first == c.slow_link.first &&
                         pair.second == c.slow_link.second) ||
                        (pair.first == c.slow_link.second &&
                         pair.second == c.slow_link.first);
      return node || link ? 5e8 : 1e9;
    };
    // A fixed seed of 7 makes the scatter repeat from run to run.
    unsigned long draws = 7;
    const auto scatter = [&draws](double width) {
      draws = draws * 6364136223846793005UL + 1442695040888963407UL;
      // Returns 1 minus WIDTH times a fraction in [0, 1) taken from the high bits, so width 0.8
      // gives 0.2 to 1.
      return 1 - width * static_cast<double>(draws >> 40U) /
                     static_cast<double>(1UL << 24U);
    };
    const auto outcome = [&](double bandwidth) {
      sweep::Outcome one;
      one.status = 0;
      one.seconds = 1;
      one.out = probe_out(5e-6, bandwidth, bandwidth);
      return one;
    };
    sweep::Plan plan;
    plan.nodes = nodes;
    plan.pattern = sweep::ring(nodes);
    plan.slow = sweep::SlowLimits{};
    plan.alone = sweep::alone_plan(sweep::Options{});
    // Alone, a pair measures its capacity within 3%: 4.85e8 to 5e8 on the slow part, about half of
    // the others' 1e9.
    plan.run_alone = [&](const sweep::Round &round) {
      return std::vector<sweep::Outcome>{
          outcome(capacity(round[0]) * scatter(0.03))};
    };
    const auto run = [&](const sweep::Round &round) {
      std::vector<sweep::Outcome> outcomes;
      for (const auto &pair : round) {
        // Starved: a fifth to all of what the hosts give, short of the path.
        outcomes.push_back(
            outcome(std::min(capacity(pair), 9e8 * scatter(0.8))));
      }
      return outcomes;
    };
    // Never stopped, with progress ignored, so the sweep runs every round through to confirmation.
    const auto swept = sweep::run_sweep(
        plan, run, [] { return false; },
        [](int, const char *, const sweep::Round &,
           const std::vector<sweep::Attempt> &) {});
    const auto found = sweep::attribute(swept.records, 16);
    EXPECT_EQ(found.slow_nodes, c.nodes);
    Names links;
    for (const auto &link : found.slow_links) {
      links.push_back(link.first + "-" + link.second);
    }
    EXPECT_EQ(links, c.links);
    EXPECT_TRUE(found.suspect_nodes.empty());
    ASSERT_TRUE(swept.alone);
    // Few pairs are measured alone: at most one per node of the ring.
    EXPECT_LE(swept.alone->measured, 16U);
  }
}

} // namespace
