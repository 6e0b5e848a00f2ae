/*
 * Tests that a mesh tally turns the lines an exchange mesh prints into one try per pair of its
 * shape. The helpers name nodes n1 to nN and print, for a shape, every rank's host line and then a
 * done line for each seat of each round. The tests feed those bytes to the tally, sometimes in
 * seven-byte pieces, out of order, repeated, garbled or overlong. They then check the tally's
 * tries, verdicts and figures, its counts of unreadable lines and identified ranks, its unjoined
 * nodes and its problem text.
 */
#include "decide/mesh_tally.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using Kind = sweep::Shape::Kind;

// The try of ONE-OTHER among TRIES, or none.
std::optional<sweep::Attempt> try_of(const std::vector<sweep::PairTry> &tries,
                                     const std::string &one,
                                     const std::string &other) {
  // Scans every try in turn and matches the pair in either order, since a tally may store it
  // either way round; the first match is returned.
  for (const auto &tried : tries) {
    if ((tried.pair.first == one && tried.pair.second == other) ||
        (tried.pair.first == other && tried.pair.second == one)) {
      return tried.attempt;
    }
  }
  return std::nullopt;
}

std::vector<std::string> nodes_of(std::size_t count) {
  std::vector<std::string> nodes;
  for (std::size_t i = 1; i <= count; ++i) {
    nodes.push_back("n" + std::to_string(i));
  }
  return nodes;
}

// The bandwidth is passed as text so that the two ranks of one pair can be made to report
// different figures.
std::string done(std::size_t round, std::size_t rank, std::size_t partner,
                 const char *bandwidth = "2e9") {
  return "exchange-mesh round=" + std::to_string(round) +
         " rank=" + std::to_string(rank) +
         " partner=" + std::to_string(partner) +
         " result=done value=777 latency_s=7e-06 bandwidth_bytes_per_s=" +
         bandwidth + "\n";
}

// Both lines of every pair, as an honest mesh prints them.
std::string every_line(const std::vector<std::string> &nodes, Kind kind,
                       std::size_t first = 0) {
  // For a cross, first is the size of the first side; for ring and all it is zero and unused.
  const sweep::Shape shape{kind, nodes.size(), first};
  std::string out;
  // Host lines go out before any result, so every rank is identified before its results are read.
  for (std::size_t rank = 0; rank < nodes.size(); ++rank) {
    out += "exchange-mesh rank=" + std::to_string(rank) +
           " host=" + nodes[rank] + "\n";
  }
  for (std::size_t round = 0; round < sweep::round_count(shape); ++round) {
    for (std::size_t rank = 0; rank < nodes.size(); ++rank) {
      // A rank gets no line in a round where it has no seat, so every printed line has a partner.
      const auto seat = sweep::seat_in_round(shape, rank, round);
      if (seat) {
        out += done(round, rank, seat->partner);
      }
    }
  }
  return out;
}

// Each pair of the shape once: the pattern's own for ring and all, and
// for a cross every node of the first side with every one of the other.
TEST(MeshTally, EveryPairOfItsShapeOnce) {
  for (const Kind kind : {Kind::ring, Kind::all, Kind::cross}) {
    for (const std::size_t count : {2U, 5U, 8U, 13U}) {
      SCOPED_TRACE(std::string(sweep::shape_name(kind)) + " " +
                   std::to_string(count));
      const auto nodes = nodes_of(count);
      // For example, a count of 8 gives first = 3, so n1 to n3 cross n4 to n8, which makes 15
      // pairs.
      const std::size_t first = kind == Kind::cross ? count / 3 + 1 : 0;
      sweep::MeshTally tally(nodes, kind, first);
      tally.bytes(every_line(nodes, kind, first));
      std::set<std::pair<std::string, std::string>> want;
      if (kind == Kind::cross) {
        for (std::size_t one = 0; one < first; ++one) {
          for (std::size_t other = first; other < count; ++other) {
            want.insert({nodes[one], nodes[other]});
          }
        }
      } else {
        for (const auto &round :
             kind == Kind::all ? sweep::all_pairs(nodes) : sweep::ring(nodes)) {
          for (const auto &pair : round) {
            want.insert({std::min(pair.first, pair.second),
                         std::max(pair.first, pair.second)});
          }
        }
      }
      std::set<std::pair<std::string, std::string>> got;
      for (const auto &tried : tally.tries()) {
        const auto &[one, other] = tried.pair;
        // A cross pair keeps its order, first side first, to match want; ring and all pairs are
        // put in name order. A failed insert would mean the tally reported one pair twice.
        EXPECT_TRUE(
            got.insert({kind == Kind::cross ? one : std::min(one, other),
                        kind == Kind::cross ? other : std::max(one, other)})
                .second);
        EXPECT_EQ(tried.attempt.verdict, sweep::Verdict::passed);
        EXPECT_EQ(tried.attempt.engine, sweep::Engine::mesh);
        EXPECT_TRUE(tried.attempt.figures);
      }
      EXPECT_EQ(got, want);
      EXPECT_EQ(tally.pairs(), want.size());
      EXPECT_EQ(tally.unreadable(), 0U);
      EXPECT_EQ(tally.problem(), "");
      EXPECT_TRUE(tally.unjoined().empty());
    }
  }
}

TEST(MeshTally, WhatEachPairsTwoRanksSaid) {
  const auto nodes = nodes_of(4); // ring: round 0 n1-n2, n3-n4
  sweep::MeshTally tally(nodes, Kind::ring);
  // Lines in any order, split anywhere; the slower way's bandwidth.
  const std::string out =
      done(0, 1, 0, "1e9") + "exchange-mesh rank=0 host=N1.cluster\n" +
      done(0, 0, 1, "3e9") +
      "exchange-mesh round=0 rank=2 partner=3 result=timed_out\n" +
      done(0, 3, 2) + done(1, 1, 2) + done(1, 1, 2) + // said twice
      "garbage that is no line of the mesh's\n" +
      "exchange-mesh round=9 rank=0 partner=1 result=done\n";
  // Seven-byte pieces split lines mid-word, so the tally must carry a partial line from one call
  // to the next.
  for (std::size_t at = 0; at < out.size(); at += 7) {
    tally.bytes(std::string_view(out).substr(at, 7));
  }
  const auto tries = tally.tries();
  const auto first = try_of(tries, "n1", "n2");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->verdict, sweep::Verdict::passed);
  // Rank 1 said 1e9 and rank 0 said 3e9, so the lower of the two is kept.
  EXPECT_DOUBLE_EQ(first->figures->bandwidth, 1e9);
  const auto late = try_of(tries, "n3", "n4");
  ASSERT_TRUE(late);
  EXPECT_EQ(late->verdict, sweep::Verdict::failed);
  EXPECT_NE(late->reason.find("timed out in the mesh"), std::string::npos);
  // Only rank 1 spoke for n2-n3, twice with the same line, and a pair with one side's word is
  // failed.
  const auto alone = try_of(tries, "n2", "n3"); // one rank only
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->verdict, sweep::Verdict::failed);
  EXPECT_FALSE(try_of(tries, "n4", "n1")); // neither
  EXPECT_EQ(tally.unreadable(), 2U);
  EXPECT_EQ(tally.problem(), ""); // N1.cluster is n1
}

TEST(MeshTally, RanksNotWhereTheSweepNamedThemAreTrustedForNothing) {
  const auto nodes = nodes_of(4);
  sweep::MeshTally tally(nodes, Kind::ring);
  tally.bytes(every_line(nodes, Kind::ring));
  // A second host line puts rank 2 on n9 instead of n3, and after that no try is given, not even
  // the ones already read.
  tally.bytes("exchange-mesh rank=2 host=n9\n");
  EXPECT_NE(tally.problem().find("rank 2 ran on n9, not on n3"),
            std::string::npos);
  EXPECT_TRUE(tally.tries().empty());
}

TEST(MeshTally, ALineTooLongIsOneUnreadableLine) {
  const auto nodes = nodes_of(2);
  sweep::MeshTally tally(nodes, Kind::ring);
  // The 2000 x's and 2000 y's up to the newline make one overlong line, counted once as
  // unreadable. The done lines after it still yield n1-n2, although rank 0's host line was lost
  // inside it.
  tally.bytes("exchange-mesh rank=0 host=n1" + std::string(2000, 'x'));
  tally.bytes(std::string(2000, 'y') + "\n" + done(0, 0, 1) + done(0, 1, 0));
  EXPECT_EQ(tally.unreadable(), 1U);
  EXPECT_TRUE(try_of(tally.tries(), "n1", "n2"));
}

} // namespace

TEST(MeshTally, NoTryOfAPairWhoseRankNeverJoined) {
  const auto nodes = nodes_of(4); // ring: n1-n2, n3-n4; then n2-n3, n4-n1
  sweep::MeshTally tally(nodes, Kind::ring);
  std::string out;
  // Host lines go out only for ranks 0 to 2, so rank 3 is never identified.
  for (std::size_t rank = 0; rank < 3; ++rank) {
    out += "exchange-mesh rank=" + std::to_string(rank) +
           " host=" + nodes[rank] + "\n";
  }
  // Rank 3 (n4) says nothing at all; its partners give up on it.
  out += done(0, 0, 1) + done(0, 1, 0) +
         "exchange-mesh round=0 rank=2 partner=3 result=timed_out\n" +
         done(1, 1, 2) + done(1, 2, 1) +
         "exchange-mesh round=1 rank=0 partner=3 result=timed_out\n";
  tally.bytes(out);
  const auto tries = tally.tries();
  ASSERT_TRUE(try_of(tries, "n1", "n2") && try_of(tries, "n2", "n3"));
  EXPECT_EQ(try_of(tries, "n1", "n2")->verdict, sweep::Verdict::passed);
  EXPECT_EQ(try_of(tries, "n2", "n3")->verdict, sweep::Verdict::passed);
  // A pair with the node that never joined gets no try at all, not a failed one, though its
  // partners reported timing out.
  EXPECT_FALSE(try_of(tries, "n3", "n4"));
  EXPECT_FALSE(try_of(tries, "n4", "n1"));
  EXPECT_EQ(tally.identified(), 3U);
  EXPECT_EQ(tally.unjoined(), std::vector<std::string>{"n4"});
}
