/*
 * Runs the sweep scheduler against Scene, a scripted cluster. Its RunRound records each round,
 * checks that no node appears twice in one round, and answers each pair with a pass, with a
 * timeout when a node is dead, or with a timeout on the first try of a flake. The tests check the
 * rounds run, the records kept, the confirmation pairs made with a known-good partner, and what
 * attribute() blames. One test draws random clusters to check that the time spent never exceeds
 * worst_case_seconds. Two tests give Plan a run_meshes callback, so that mesh results decide which
 * pairs still run as jobs.
 */
#include "decide/blame.h"
#include "decide/budget.h"
#include "decide/sweeper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

namespace {

using sweep::Outcome;
using sweep::Round;
using sweep::Verdict;

// The exchange program's two lines that judge() takes as a pass.
const std::string both = " process 0 : 777 has to sent to: 1\n"
                         " process 1 : 777 has been received from: 0\n";

std::vector<std::string> nodes(int count) {
  std::vector<std::string> list;
  for (int i = 1; i <= count; ++i) {
    list.push_back("n" + std::to_string(i));
  }
  return list;
}

// A cluster the sweep runs on in the tests: DEAD nodes never answer,
// FLAKES fail their first try; every round is checked to be disjoint.
struct Scene {
  std::set<std::string> dead;
  // Keyed by the pair as ordered in the round, so "n3-n2" would not match an entry for n2-n3.
  std::set<std::string> flakes; // "n1-n2"
  std::vector<Round> rounds;
  int stop_after = -1; // rounds, then the sweep is stopped

  sweep::Swept sweep(const sweep::Plan &plan) {
    // Counts tries per pair across all rounds of one sweep, so a flake fails only its first try.
    std::map<std::string, int> tries;
    const sweep::RunRound run = [&](const Round &round) {
      rounds.push_back(round);
      std::set<std::string> busy;
      std::vector<Outcome> outcomes;
      for (const auto &pair : round) {
        // insert().second is false for a node already used in this round, which fails the test and
        // names that node.
        EXPECT_TRUE(busy.insert(pair.first).second) << pair.first;
        EXPECT_TRUE(busy.insert(pair.second).second) << pair.second;
        const std::string name = pair.first + "-" + pair.second;
        Outcome outcome;
        outcome.seconds = 0.5;
        if (dead.count(pair.first) > 0 || dead.count(pair.second) > 0 ||
            (flakes.count(name) > 0 && tries[name]++ == 0)) {
          // Status 255 with timed_out set gives the scheduler a failed try to retry.
          outcome.status = 255;
          outcome.timed_out = true;
        } else {
          outcome.status = 0;
          outcome.out = both;
        }
        outcomes.push_back(outcome);
      }
      return outcomes;
    };
    const auto stopped = [&] {
      // rounds holds only the job rounds run so far, so with stop_after 1 the sweep stops after
      // its first round.
      return stop_after >= 0 && static_cast<int>(rounds.size()) >= stop_after;
    };
    return sweep::run_sweep(plan, run, stopped,
                            [](int, const char *, const Round &,
                               const std::vector<sweep::Attempt> &) {});
  }
};

sweep::Plan ring_plan(int count) {
  sweep::Plan plan;
  plan.nodes = nodes(count);
  plan.pattern = sweep::ring(plan.nodes);
  return plan;
}

TEST(Sweep, ADeadNodeIsTriedAgainThenConfirmedThenNamed) {
  Scene scene;
  scene.dead = {"n3"};
  const auto swept = scene.sweep(ring_plan(6));
  EXPECT_TRUE(swept.complete);
  // 2 pattern rounds, the two failed pairs again (they share n3), then n3
  // with a known-good partner, and that once more.
  EXPECT_EQ(swept.rounds, 6);
  // The retries are further attempts on existing records; only the confirmation pair is added to
  // the six ring pairs.
  ASSERT_EQ(swept.records.size(), 7U);
  EXPECT_TRUE(swept.records.back().confirmation);
  EXPECT_EQ(swept.records.back().pair.first, "n3");
  EXPECT_EQ(swept.records.back().attempts.size(), 2U);
  const auto found = sweep::attribute(swept.records, 6);
  EXPECT_EQ(found.suspect_nodes, (std::vector<std::string>{"n3"}));
  EXPECT_TRUE(found.suspect_links.empty());
}

TEST(Sweep, AFlakeIsTriedAgainAndBlamesNoOne) {
  Scene scene;
  scene.flakes = {"n2-n3"};
  const auto swept = scene.sweep(ring_plan(4));
  EXPECT_EQ(swept.rounds, 3);
  // Index 2 is the n2-n3 flake: it failed once and then passed, which makes it flaky, and
  // attribute() holds that against neither node nor link.
  EXPECT_EQ(sweep::final_verdict(swept.records[2]), Verdict::flaky);
  const auto found = sweep::attribute(swept.records, 4);
  EXPECT_TRUE(found.suspect_nodes.empty());
  EXPECT_TRUE(found.suspect_links.empty());
  EXPECT_TRUE(found.undetermined.empty());
}

TEST(Sweep, NothingPassesNothingIsConfirmed) {
  Scene scene;
  scene.dead = {"n1", "n2", "n3", "n4"};
  sweep::Plan plan = ring_plan(4);
  // Two retries give three attempts per pair. With every node dead no pair passes, so no node can
  // serve as a known-good partner and no confirmation record is added.
  plan.retries = 2;
  const auto swept = scene.sweep(plan);
  EXPECT_EQ(swept.records.size(), 4U); // no confirmation pair
  for (const auto &record : swept.records) {
    EXPECT_EQ(record.attempts.size(), 3U);
  }
  EXPECT_TRUE(sweep::attribute(swept.records, 4).global_fault);
}

TEST(Sweep, StoppedMidwayEveryPairIsStillThereNotRun) {
  Scene scene;
  scene.dead = {"n3"};
  // The stop check turns true once one round has run, leaving the second pattern round's three
  // pairs not_run; n3, failed only once, is not named.
  scene.stop_after = 1;
  const auto swept = scene.sweep(ring_plan(6));
  EXPECT_FALSE(swept.complete);
  EXPECT_EQ(swept.rounds, 1);
  ASSERT_EQ(swept.records.size(), 6U);
  std::size_t not_run = 0;
  for (const auto &record : swept.records) {
    not_run += sweep::final_verdict(record) == Verdict::not_run ? 1 : 0;
  }
  EXPECT_EQ(not_run, 3U); // the second pattern round never ran
  const auto found = sweep::attribute(swept.records, 6);
  EXPECT_TRUE(found.suspect_nodes.empty());
}

TEST(Sweep, RetriesKeepToTheirRoundAndConfirmingEnds) {
  // Three dead nodes side by side: the third waits a round for a free
  // known-good partner.
  Scene scene;
  scene.dead = {"n3", "n4", "n5"};
  const auto swept = scene.sweep(ring_plan(6));
  EXPECT_TRUE(swept.complete);
  const auto pattern = sweep::ring(nodes(6));
  std::size_t largest = 0;
  for (const auto &round : pattern) {
    // largest is the biggest pattern round; no retry or confirmation round may exceed it.
    largest = std::max(largest, round.size());
  }
  int confirming = 0;
  for (const auto &record : swept.records) {
    confirming += record.confirmation ? 1 : 0;
  }
  EXPECT_EQ(confirming, 3);
  for (const auto &round : scene.rounds) {
    EXPECT_LE(round.size(), largest);
  }
  // With partners scarcer still, it stops after its most rounds.
  Scene scarce;
  // Seven of twelve nodes dead leaves five live ones to confirm against, so confirmations spread
  // over rounds, and their distinct round numbers must stay within most_confirmation_rounds.
  scarce.dead = {"n2", "n3", "n4", "n5", "n6", "n7", "n8"};
  sweep::Plan plan = ring_plan(12);
  const auto scarce_swept = scarce.sweep(plan);
  std::set<int> rounds;
  for (const auto &record : scarce_swept.records) {
    if (record.confirmation) {
      rounds.insert(record.attempts.front().round);
    }
  }
  EXPECT_LE(rounds.size(),
            static_cast<std::size_t>(sweep::most_confirmation_rounds));
}

// The worst case is an upper bound of every sweep the schedule can make:
// for dead nodes drawn at random, each round costs its waves of full
// slots and its tail, and the sum stays within it.
TEST(Sweep, NoSweepOutlastsItsWorstCase) {
  // The fixed seed 7 makes the 300 trials the same on every run.
  std::mt19937 random(7);
  for (int trial = 0; trial < 300; ++trial) {
    // count runs from 4 to 16, parallel from 1 to 4 and retries from 0 to 2; about one trial in
    // three uses all_pairs instead of ring.
    const int count = 4 + static_cast<int>(random() % 13);
    const bool all = random() % 3 == 0;
    const std::size_t parallel = 1 + random() % 4;
    const int retries = static_cast<int>(random() % 3);
    Scene scene;
    for (int node = 1; node <= count; ++node) {
      if (random() % 3 == 0) {
        scene.dead.insert("n" + std::to_string(node));
      }
    }
    sweep::Plan plan;
    plan.nodes = nodes(count);
    plan.pattern = all ? sweep::all_pairs(plan.nodes) : sweep::ring(plan.nodes);
    plan.retries = retries;
    scene.sweep(plan);
    // parallel is used only in this budget and in the cost arithmetic below; the plan that was run
    // never sees it.
    const sweep::Budget budget{
        static_cast<std::size_t>(count), parallel, retries, 30, true, 0};
    // One slot is a job's 30 s bound plus last_resort and streams_after_end; tail is the fixed
    // cost charged after each round.
    const double slot = 30 + sweep::last_resort + sweep::streams_after_end;
    const double tail = sweep::gather_steps + sweep::cancel_bound +
                        sweep::helper_bound + sweep::streams_after_end;
    // Three queries are charged once, before any round.
    double spent = 3 * (sweep::query_bound + sweep::streams_after_end);
    for (const auto &round : scene.rounds) {
      // A round costs ceil(size/parallel) waves: 5 pairs at parallel 2 give (5+1)/2 = 3 slots,
      // plus one tail.
      spent +=
          static_cast<double>((round.size() + parallel - 1) / parallel) * slot +
          tail;
    }
    // worst_case_seconds sees only the pattern's round sizes and the budget, not which nodes died,
    // so the bound must hold for every dead set drawn.
    const double worst = sweep::worst_case_seconds(
        sweep::round_sizes(all ? sweep::Pattern::all : sweep::Pattern::ring,
                           static_cast<std::size_t>(count)),
        budget);
    EXPECT_LE(spent, worst)
        << count << (all ? " all" : " ring") << ", K " << parallel << ", R "
        << retries << ", " << scene.dead.size() << " dead";
  }
}

} // namespace

// What the mesh left, a pair here and there in many rounds, runs in as few
// rounds as its nodes allow: four pairs of four rounds, no node shared,
// in one; two sharing a node in two.
TEST(Sweep, WhatTheMeshLeftRunsPacked) {
  // Every all_pairs pair on eight nodes passes in the mesh except these five, which fail there and
  // must then run as jobs.
  const std::set<std::string> left_pairs = {"n1-n2", "n3-n4", "n5-n6", "n7-n8",
                                            "n1-n3"};
  sweep::Plan plan;
  plan.nodes = nodes(8);
  plan.pattern = sweep::all_pairs(plan.nodes);
  // Orders a pair's names so that n3-n1 and n1-n3 both match the set.
  const auto named = [](const sweep::Pair &pair) {
    return std::min(pair.first, pair.second) + "-" +
           std::max(pair.first, pair.second);
  };
  plan.kind = sweep::Pattern::all;
  // Each task gets the same run, holding one try for every pattern pair and reported set to twice
  // the pair count.
  plan.run_meshes = [&](const std::vector<sweep::MeshTask> &tasks) {
    sweep::MeshRun run;
    for (const auto &round : plan.pattern) {
      for (const auto &pair : round) {
        sweep::Attempt attempt;
        attempt.engine = sweep::Engine::mesh;
        attempt.verdict = left_pairs.count(named(pair)) > 0 ? Verdict::failed
                                                            : Verdict::passed;
        run.tries.push_back({pair, 0, attempt});
      }
    }
    run.pairs = run.tries.size();
    run.reported = 2 * run.pairs;
    return std::vector<sweep::MeshRun>(tasks.size(), run);
  };
  Scene scene;
  const auto swept = scene.sweep(plan);
  // The four disjoint pairs fit one round; n1-n3 shares nodes with n1-n2 and n3-n4, so it needs a
  // second.
  ASSERT_EQ(scene.rounds.size(), 2U);
  std::set<std::string> ran;
  for (const auto &round : scene.rounds) {
    for (const auto &pair : round) {
      ran.insert(named(pair));
    }
  }
  EXPECT_EQ(ran, left_pairs);
  for (const auto &record : swept.records) {
    // Scene has no dead nodes here, so each left pair passes as a job and no final verdict stays
    // failed.
    EXPECT_NE(sweep::final_verdict(record), Verdict::failed);
  }
}

// A node that holds every mesh it is in, and fails every job: the meshes
// are split until it is found, and only its own pairs run as jobs.
TEST(Sweep, AMeshHeldInItsStartIsSplitAndOnlyItsHoldersPairsRunAsJobs) {
  sweep::Plan plan;
  plan.nodes = nodes(32);
  plan.kind = sweep::Pattern::all;
  plan.pattern = sweep::all_pairs(plan.nodes);
  plan.retries = 0;
  plan.mesh.all = true;
  plan.mesh.start_allowance = 1;
  plan.mesh.launch_base = 1;
  std::size_t launches = 0;
  plan.run_meshes = [&](const std::vector<sweep::MeshTask> &tasks) {
    std::vector<sweep::MeshRun> runs;
    for (const auto &task : tasks) {
      ++launches;
      sweep::MeshRun run;
      // A task containing n9 reports all of its nodes unjoined and timed out. Any other task
      // reports one passed try per pair, taken from the side whose seat is first.
      if (std::find(task.nodes.begin(), task.nodes.end(), "n9") !=
          task.nodes.end()) {
        run.unjoined = task.nodes;
        run.timed_out = true;
      } else {
        // The Shape built from the task's kind, node count and first value gives round_count and
        // each node's seat, whose partner indexes task.nodes.
        const sweep::Shape shape{task.kind, task.nodes.size(), task.first};
        for (std::size_t round = 0; round < sweep::round_count(shape);
             ++round) {
          for (std::size_t node = 0; node < task.nodes.size(); ++node) {
            const auto seat = sweep::seat_in_round(shape, node, round);
            if (seat && seat->first) {
              sweep::Attempt attempt;
              attempt.engine = sweep::Engine::mesh;
              attempt.verdict = Verdict::passed;
              run.tries.push_back(
                  {{task.nodes[node], task.nodes[seat->partner]},
                   round,
                   attempt});
            }
          }
        }
        run.pairs = run.tries.size();
        run.reported = 2 * run.pairs;
      }
      runs.push_back(run);
    }
    return runs;
  };
  Scene scene;
  scene.dead = {"n9"};
  const auto swept = scene.sweep(plan);
  std::size_t jobs = 0;
  for (const auto &round : scene.rounds) {
    for (const auto &pair : round) {
      EXPECT_TRUE(pair.first == "n9" || pair.second == "n9")
          << pair.first << "-" << pair.second;
      ++jobs;
    }
  }
  // The 31 jobs are n9 paired with each of the other 31 nodes, each run once since retries is 0.
  EXPECT_EQ(jobs, 31U);
  ASSERT_TRUE(swept.mesh);
  EXPECT_EQ(swept.mesh->holders, (std::vector<std::string>{"n9"}));
  EXPECT_EQ(swept.mesh->launches.size(), launches);
  // Splitting must isolate n9 within 20 launches, counted over all calls of run_meshes.
  EXPECT_LE(launches, 20U);
  const auto found = sweep::attribute(swept.records, 32);
  EXPECT_EQ(found.suspect_nodes, (std::vector<std::string>{"n9"}));
}
