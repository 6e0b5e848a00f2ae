/*
 * Checks the slow-pair judge and the slow blame against hand-built records. measured() wraps each
 * pair's figures in a single passed attempt of round 1, all_of() selects every record, and
 * one_class puts every pair in class 0, so each SlowJudge compares a list with itself and its
 * fabric summary has only the key 0. attribute() then takes the judged records, a node count and
 * an optional Topology, and names slow nodes, links and uplinks. The last test runs a ring of a
 * thousand nodes through run_sweep with a fake runner and checks that the attribution names only
 * the two planted faults.
 */
#include "decide/blame.h"
#include "decide/slow.h"
#include "decide/sweeper.h"
#include "records.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using sweep::Figures;
using sweep::Verdict;
using Names = std::vector<std::string>;

// Records of PAIRS, each passed once with FIGURES.
std::vector<sweep::PairRecord>
measured(const std::vector<std::pair<sweep::Pair, Figures>> &pairs) {
  std::vector<sweep::PairRecord> list;
  for (const auto &[pair, figures] : pairs) {
    // A passed verdict is what the judge may turn into slow; the record's flag is false and this
    // is its only attempt.
    sweep::Attempt attempt;
    attempt.verdict = Verdict::passed;
    attempt.round = 1;
    attempt.figures = figures;
    list.push_back({pair, false, {attempt}});
  }
  return list;
}

// Gives indices 0 to size-1, for example {0, 1, 2} for three records, so judge() weighs every
// record in the list.
std::vector<std::size_t> all_of(const std::vector<sweep::PairRecord> &list) {
  std::vector<std::size_t> indices;
  for (std::size_t i = 0; i < list.size(); ++i) {
    indices.push_back(i);
  }
  return indices;
}

const auto one_class = [](const sweep::Pair &) { return 0; };

TEST(Slow, EachTryAgainstItsClassInItsRound) {
  const Figures fast{7e-6, 2e9};
  // Sorted, the bandwidths are 1.25e6, 1.1e9, 1.9e9 and three of 2e9. The faster half is the three
  // 2e9, whose median of 2000 MB/s times the 0.5 crowd share gives a 1000 MB/s bar, so 1.1e9
  // passes and 1.25e6, shown as 1.2 MB/s, is slow.
  auto list = measured({{{"n1", "n2"}, fast},
                        {{"n3", "n4"}, {7.5e-6, 1.9e9}},
                        {{"n5", "n6"}, {7e-6, 1.25e6}}, // 10 Mbit/s
                        {{"n7", "n8"}, {6e-4, 2e9}},    // 600 us
                        {{"n9", "n10"}, {2.5e-5, 2e9}}, // 3.6 times, 18 us
                        {{"n11", "n12"}, {7e-6, 1.1e9}}});
  sweep::SlowLimits limits;
  limits.alone = false;
  limits.crowd_share = 0.5;
  // The test expects latency to need more than a ratio to be slow: 25 us passes under this 200 us
  // floor, while 600 us does not.
  limits.crowd_floor_s = 200e-6;
  sweep::SlowJudge judge(limits, one_class);
  // The true marks these as the pattern's own tries, measured against one another; the retry call
  // below passes false.
  judge.judge(list, all_of(list), true);
  std::vector<Verdict> verdicts;
  for (const auto &record : list) {
    verdicts.push_back(record.attempts.back().verdict);
  }
  EXPECT_EQ(verdicts, (std::vector<Verdict>{Verdict::passed, Verdict::passed,
                                            Verdict::slow, Verdict::slow,
                                            Verdict::passed, Verdict::passed}));
  EXPECT_EQ(list[2].attempts[0].reason,
            "slow: bandwidth 1.2 MB/s against 2000.0 MB/s, the median of "
            "the faster half")
      << list[2].attempts[0].reason;
  EXPECT_NE(list[3].attempts[0].reason.find("latency 600.0 us"),
            std::string::npos);
  // A retry is held against the pattern, never against itself.
  auto again = measured({{{"n5", "n6"}, {7e-6, 1.25e6}},
                         {{"n7", "n8"}, {7e-6, 1.3e6}},
                         {{"n9", "n10"}, {7e-6, 1.2e6}}});
  // Among themselves these three, all near 1.25 MB/s, would share one median and pass. They come
  // out slow only because the bar kept from the pattern's call above still applies.
  judge.judge(again, all_of(again), false);
  for (const auto &record : again) {
    EXPECT_EQ(record.attempts.back().verdict, Verdict::slow);
  }
  const auto fabric = judge.fabric(list);
  ASSERT_EQ(fabric.count(0), 1U);
  EXPECT_EQ(fabric.at(0).pairs, 4U); // those not slow
}

TEST(Slow, ATryThatHungAfterItsMeasureIsJudgedButComparedWithNone) {
  const Figures fast{7e-6, 2e9};
  auto list = measured({{{"n1", "n2"}, fast},
                        {{"n3", "n4"}, fast},
                        {{"n5", "n6"}, fast},
                        {{"n7", "n8"}, {7e-6, 1.2e6}},
                        {{"n9", "n10"}, {7e-6, 1.9e9}}});
  // Index 3 is slow by bandwidth and index 4 is fast. Both are marked as hung after exchanging, so
  // the test can see that the verdict stays and only the slow one gains hung_slow and a reason
  // suffix.
  for (const std::size_t hung : {3, 4}) {
    list[hung].attempts[0].verdict = Verdict::exchanged_then_hung;
    list[hung].attempts[0].reason = "exchanged, then hung";
  }
  sweep::SlowJudge judge({}, one_class);
  judge.judge(list, all_of(list), true);
  EXPECT_EQ(list[3].attempts[0].verdict, Verdict::exchanged_then_hung);
  EXPECT_TRUE(list[3].attempts[0].hung_slow);
  EXPECT_EQ(list[3].attempts[0].reason.rfind("exchanged, then hung; slow: "
                                             "bandwidth 1.2 MB/s",
                                             0),
            0U)
      << list[3].attempts[0].reason;
  EXPECT_FALSE(list[4].attempts[0].hung_slow);
  EXPECT_EQ(list[4].attempts[0].reason, "exchanged, then hung");
  EXPECT_EQ(judge.fabric(list).at(0).pairs, 3U); // the passed ones only
}

TEST(Slow, TheDefaultsLetABusyHealthyFabricBe) {
  // As the test cluster measured pairs side by side on two busy cores:
  // 0.31 of the round's median bandwidth, and 0.097 with a build running
  // beside; half a millisecond of latency.
  auto list = measured({{{"a", "b"}, {1.2e-4, 6.8e7}},
                        {{"c", "d"}, {5.2e-4, 2.1e7}},
                        {{"e", "f"}, {1.1e-4, 7e7}},
                        {{"g", "h"}, {5e-6, 1.3e9}},
                        {{"k", "l"}, {2e-4, 6.6e6}},
                        {{"m", "n"}, {1e-4, 9e7}},
                        {{"i", "j"}, {1e-4, 1.2e6}}}); // 10 Mbit/s
  // Six busy but healthy pairs, with bandwidths from 6.6e6 to 1.3e9 and latencies up to 520 us,
  // pass under the default limits; only the 1.2e6 pair is slow.
  sweep::SlowJudge({}, one_class).judge(list, all_of(list), true);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(list[i].attempts[0].verdict, Verdict::passed) << i;
  }
  EXPECT_EQ(list[6].attempts[0].verdict, Verdict::slow);
  // Half a round's crossing pairs through one uplink at 10 Mbit/s, on a
  // fabric of 60 MB/s: the median of all four is 23 MB/s, and 1.2 MB/s
  // is more than 0.05 of it; the faster half's is not fooled.
  auto across = measured({{{"a", "e"}, {9e-6, 5.95e7}},
                          {{"d", "i"}, {1e-4, 1.2e6}},
                          {{"h", "m"}, {3.6e-4, 1.2e6}},
                          {{"l", "b"}, {1.2e-4, 4.4e7}}});
  // With four pairs the faster half is 5.95e7 and 4.4e7. The two 1.2e6 pairs fall below the bar
  // set from that half, while 4.4e7 passes.
  sweep::SlowJudge({}, one_class).judge(across, all_of(across), true);
  EXPECT_EQ(across[1].attempts[0].verdict, Verdict::slow);
  EXPECT_EQ(across[2].attempts[0].verdict, Verdict::slow);
  EXPECT_EQ(across[3].attempts[0].verdict, Verdict::passed);
  // CI's mesh of 8 hosts, healthy, with CI's other work on the two cores:
  // its latencies, in microseconds; one pair at 1.37 ms, in its retry too.
  std::vector<std::pair<sweep::Pair, Figures>> mesh;
  for (const double us : {299.5, 540.2, 456.7, 1241.9, 397.7,  502.1,  1202.6,
                          467.0, 6.3,   724.3, 363.6,  1371.3, 1216.8, 1078.9,
                          432.3, 404.3, 587.9, 528.1,  540.0,  518.2,  159.4,
                          374.2, 4.5,   598.8, 208.0,  6.1,    211.7,  5.3}) {
    // Each pair joins "a" to its own index, so all 28 pairs are distinct; bandwidth is a uniform
    // 4e8 and only latency varies, from 4.5 us to 1371.3 us.
    mesh.push_back({{"a", std::to_string(mesh.size())}, {us * 1e-6, 4e8}});
  }
  auto busy = measured(mesh);
  sweep::SlowJudge({}, one_class).judge(busy, all_of(busy), true);
  for (const auto &record : busy) {
    EXPECT_EQ(record.attempts[0].verdict, Verdict::passed)
        << record.attempts[0].reason;
  }
}

TEST(Slow, AbsoluteLimitsHoldWhateverTheOthersDid) {
  sweep::SlowLimits limits;
  limits.min_bandwidth = 1e9;
  limits.max_latency = 1e-5;
  auto list = measured({{{"a", "b"}, {5e-6, 9e8}},
                        {{"c", "d"}, {2e-5, 2e9}},
                        {{"e", "f"}, {5e-6, 2e9}}});
  // Against each other, c-d's 2e9 and a-b's 5 us would pass. The absolute 1e9 B/s floor and 10 us
  // ceiling still make a-b and c-d slow.
  sweep::SlowJudge(limits, one_class).judge(list, all_of(list), true);
  EXPECT_EQ(list[0].attempts[0].verdict, Verdict::slow);
  EXPECT_EQ(list[1].attempts[0].verdict, Verdict::slow);
  EXPECT_EQ(list[2].attempts[0].verdict, Verdict::passed);
}

TEST(SlowBlame, WhatTheSlowPairsPointAt) {
  const auto tree =
      sweep::Topology::parse("SwitchName=leaf1 Nodes=n[1-4]\n"
                             "SwitchName=leaf2 Nodes=n[5-8]\n"
                             "SwitchName=spine Switches=leaf[1-2]\n");
  // The expected slow nodes, uplinks and links; tree picks between the parsed two-leaf tree and an
  // empty Topology.
  struct Case {
    const char *what;
    const char *evidence;
    bool tree;
    Names nodes, uplinks, links;
  };
  const Case cases[] = {
      {"a slow node: slow with two, one of them fast",
       "n1-n2 P, n2-n3 SS, n3-n4 SS, n4-n5 P, n5-n6 P, n6-n1 P, +n3-n1 SS",
       false,
       {"n3"},
       {},
       {}},
      {"a slow link: both its nodes fast with others",
       "n1-n2 P, n2-n3 SS, n3-n4 P, n4-n5 P, n5-n6 P, n6-n1 P",
       false,
       {},
       {},
       {"n2-n3"}},
      {"slow once, fast again: nothing",
       "n1-n2 P, n2-n3 SP, n3-n4 P, n4-n1 P",
       false,
       {},
       {},
       {}},
      {"leaf2's uplink: its crossings slow, inside fast",
       "n1-n2 P, n2-n3 P, n3-n4 P, n4-n5 SS, n5-n6 P, n6-n7 P, n7-n8 P, "
       "n8-n1 SS",
       true,
       {},
       {"leaf1", "leaf2"},
       {}},
      {"a slow node under a tree is the node, not its uplink",
       "n1-n2 P, n2-n3 P, n3-n4 P, n4-n5 SS, n5-n6 SS, n6-n7 P, n7-n8 P, "
       "n8-n1 P, +n5-n7 SS",
       true,
       {"n5"},
       {},
       {}},
      {"a dead node is not slow too",
       "n1-n2 P, n2-n3 FF, n3-n4 FF, n4-n5 P, n5-n6 SS, n6-n1 P, +n3-n1 FF",
       false,
       {},
       {},
       {"n5-n6"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Eight nodes are declared whatever the evidence names, and links are compared as first-second
    // strings in the order attribute() returns them.
    const auto found = sweep::attribute(records(c.evidence), 8,
                                        c.tree ? tree : sweep::Topology{});
    EXPECT_EQ(found.slow_nodes, c.nodes);
    EXPECT_EQ(found.slow_uplinks, c.uplinks);
    Names links;
    for (const auto &link : found.slow_links) {
      links.push_back(link.first + "-" + link.second);
    }
    EXPECT_EQ(links, c.links);
    // No case here has slow pairs across the whole fabric, so slow_everywhere must stay false in
    // each.
    EXPECT_FALSE(found.slow_everywhere);
  }
}

// A thousand stand-in nodes under ring: one host slow, one path slow, the
// rest scattered by a few percent. The sweep names that host and that
// link, and nothing else.
TEST(SlowBlame, AThousandNodes) {
  std::vector<std::string> nodes;
  for (int i = 1; i <= 1000; ++i) {
    nodes.push_back("n" + std::to_string(i));
  }
  sweep::Plan plan;
  plan.nodes = nodes;
  plan.pattern = sweep::ring(nodes);
  plan.slow = sweep::SlowLimits{};
  plan.pair_class = one_class;
  const auto run = [](const sweep::Round &round) {
    std::vector<sweep::Outcome> outcomes;
    for (const auto &pair : round) {
      // n500 slows both of its ring pairs and the n100-n101 path slows one more, so three of the
      // ring's 1000 pairs are slow and 997 count toward the fabric.
      const bool slow_host = pair.first == "n500" || pair.second == "n500";
      const bool slow_path = (pair.first == "n100" && pair.second == "n101");
      // scatter is 1 plus up to 3 percent: a hash remainder of 6 gives 1 + 0.03*6/7, about 1.026.
      const double scatter =
          1 + 0.03 *
                  static_cast<double>(
                      std::hash<std::string>{}(pair.first + pair.second) % 7) /
                  7;
      const double bandwidth = slow_host || slow_path ? 1.25e6 : 2e9 * scatter;
      std::string out;
      for (int rank = 0; rank < 2; ++rank) {
        // std::to_string prints six decimals, so every latency reads 0.000007 and pairs differ
        // only in bandwidth. Both ranks print the same figures and the value 777.
        out += "exchange-probe rank=" + std::to_string(rank) +
               " partner=" + std::to_string(1 - rank) +
               " value=777 latency_s=" + std::to_string(7e-6 * scatter) +
               " bandwidth_bytes_per_s=" + std::to_string(bandwidth) +
               " bytes=1 seconds=1\n";
      }
      // Status 0, neither timed out nor cut short, 0.5 s, the probe lines as stdout, empty stderr
      // and nothing dropped.
      outcomes.push_back({0, false, false, 0.5, out, "", 0});
    }
    return outcomes;
  };
  // stopped always returns false, so the sweep runs to its end, and the progress callback ignores
  // what it is given.
  const auto swept = sweep::run_sweep(
      plan, run, [] { return false; },
      [](int, const char *, const sweep::Round &,
         const std::vector<sweep::Attempt> &) {});
  const auto found = sweep::attribute(swept.records, 1000);
  EXPECT_EQ(found.slow_nodes, Names{"n500"});
  ASSERT_EQ(found.slow_links.size(), 1U);
  EXPECT_EQ(found.slow_links[0].first, "n100");
  EXPECT_TRUE(found.suspect_nodes.empty());
  EXPECT_TRUE(found.undetermined.empty());
  EXPECT_EQ(swept.fabric.at(0).pairs, 997U);
}

} // namespace
