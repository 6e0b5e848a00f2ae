#include "decide/degraded.h"

#include <gtest/gtest.h>

namespace {

using sweep::PartKind;

// A ring of four under two leaves, each pair measured once: 1 GB/s but
// where SLOW says otherwise.
std::vector<sweep::PairRecord>
ring(const std::map<std::string, double> &slow = {}) {
  std::vector<sweep::PairRecord> records;
  for (const auto &[one, other] : std::vector<sweep::Pair>{
           {"n1", "n2"}, {"n2", "n3"}, {"n3", "n4"}, {"n4", "n1"}}) {
    sweep::Attempt attempt;
    attempt.verdict = sweep::Verdict::passed;
    double bandwidth = 1e9;
    for (const auto &[node, figure] : slow) {
      if (node == one || node == other) {
        bandwidth = std::min(bandwidth, figure);
      }
    }
    attempt.figures = sweep::Figures{5e-6, bandwidth};
    records.push_back({{one, other}, false, {attempt}});
  }
  return records;
}

const auto tree = sweep::Topology::parse(
    "SwitchName=a Nodes=n[1-2]\nSwitchName=b Nodes=n[3-4]\n"
    "SwitchName=top Switches=a,b\n");

std::vector<std::string> named(const std::vector<sweep::Degraded> &found) {
  std::vector<std::string> names;
  for (const auto &part : found) {
    names.push_back(std::string(sweep::part_kind_name(part.kind)) + " " +
                    part.name + (part.peer.empty() ? "" : "-" + part.peer) +
                    " since " + part.since);
  }
  return names;
}

TEST(Degraded, EachPartHeldToItsOwnPast) {
  const sweep::PartPast healthy{{1e9, 0.98e9, 1.02e9}, std::nullopt, ""};
  struct Case {
    const char *what;
    std::map<std::string, double> slow;
    sweep::PartPast past; // every part's
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"as it was, give or take", {{"n3", 0.93e9}}, healthy, {}},
      // n3 at 0.8: it alone, its two links explained by it.
      {"a node slower than it was",
       {{"n3", 0.8e9}},
       healthy,
       {"node n3 since now"}},
      {"too little past to hold it to",
       {{"n3", 0.5e9}},
       {{1e9, 1e9}, std::nullopt, ""},
       {}},
      // Found before, held to what it was then: not its own new normal.
      {"still slower than when it slowed",
       {{"n3", 0.8e9}},
       {{0.8e9, 0.8e9, 0.8e9}, 1e9, "then"},
       {"node n3 since then"}},
      {"back to what it was", {}, {{0.8e9, 0.8e9, 0.8e9}, 1e9, "then"}, {}},
  };
  for (const auto &one : cases) {
    sweep::PastJudge judge(ring(one.slow), tree, 0.85, "now");
    for (const char *node : {"n1", "n2", "n3", "n4"}) {
      judge.hold({PartKind::node, node, ""}, one.past);
    }
    for (const char *uplink : {"a", "b"}) {
      judge.hold({PartKind::uplink, uplink, ""}, one.past);
    }
    for (const auto &[first, second] : std::vector<sweep::Pair>{
             {"n1", "n2"}, {"n2", "n3"}, {"n3", "n4"}, {"n1", "n4"}}) {
      judge.hold(sweep::link_key(first, second), one.past);
    }
    EXPECT_EQ(named(judge.found()), one.expected) << one.what;
  }
}

// A link alone, and an uplink whose crossings it explains; a part this
// sweep did not measure is not held to anything.
TEST(Degraded, LinksAndUplinks) {
  const sweep::PartPast healthy{{1e9, 1e9, 1e9}, std::nullopt, ""};
  auto records = ring();
  records[0].attempts[0].figures->bandwidth = 0.5e9; // n1-n2
  sweep::PastJudge link(records, tree, 0.85, "now");
  link.hold(sweep::link_key("n2", "n1"), healthy);
  link.hold({PartKind::node, "n1", ""}, healthy);
  link.hold({PartKind::node, "n9", ""}, healthy);
  EXPECT_EQ(named(link.found()),
            std::vector<std::string>{"link n1-n2 since now"});

  // Both crossings (n2-n3, n4-n1) at 0.5: a's and b's uplinks.
  records = ring();
  records[1].attempts[0].figures->bandwidth = 0.5e9;
  records[3].attempts[0].figures->bandwidth = 0.5e9;
  sweep::PastJudge uplink(records, tree, 0.85, "now");
  uplink.hold({PartKind::uplink, "a", ""}, healthy);
  uplink.hold(sweep::link_key("n2", "n3"), healthy);
  uplink.hold({PartKind::node, "n2", ""}, healthy);
  EXPECT_EQ(named(uplink.found()),
            std::vector<std::string>{"uplink a since now"});
}

} // namespace
