#include "decide/mesh_split.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Names = std::vector<std::string>;
using Key = std::pair<std::string, std::string>;

Names nodes_of(std::size_t count) {
  Names nodes;
  for (std::size_t i = 1; i <= count; ++i) {
    nodes.push_back("n" + std::to_string(i));
  }
  return nodes;
}

Key key(const std::string &one, const std::string &other) {
  return one < other ? Key{one, other} : Key{other, one};
}

// The pairs a mesh reported, hundreds of thousands at scale: a bit for
// each pair of node numbers (the nodes are n1 to nN). Ordered sets of
// pairs of strings made this the slowest test of its room.
class Tried {
public:
  explicit Tried(std::size_t nodes) : side_(nodes + 1), bits_(side_ * side_) {}
  void insert(const std::string &one, const std::string &other) {
    bits_[at(one, other)] = true;
  }
  bool has(const std::string &one, const std::string &other) const {
    return bits_[at(one, other)];
  }

private:
  std::size_t at(const std::string &one, const std::string &other) const {
    const std::size_t a = std::strtoul(one.c_str() + 1, nullptr, 10);
    const std::size_t b = std::strtoul(other.c_str() + 1, nullptr, 10);
    return std::min(a, b) * side_ + std::max(a, b);
  }
  std::size_t side_;
  std::vector<bool> bits_;
};

// A fabric whose faults hold a mesh's start: a node that holds any mesh
// it is in, a path any mesh holding both its ends (every rank held, as
// MPICH 4.2 does), and a path of which only the ends never join (MPICH
// 4.0). Every other mesh reports each of its pairs.
struct Fabric {
  std::set<std::string> holders;
  std::set<Key> paths;
  std::set<Key> silent_paths;
};

struct Outcome {
  std::size_t launches;
  Tried tried;
  std::set<std::string> holders;
};

sweep::MeshRun run_of(const sweep::MeshTask &task, const Fabric &fabric,
                      Tried &tried) {
  const std::set<std::string> in(task.nodes.begin(), task.nodes.end());
  const auto both = [&](const Key &path) {
    return in.count(path.first) > 0 && in.count(path.second) > 0;
  };
  sweep::MeshRun run;
  const bool held = std::any_of(in.begin(), in.end(),
                                [&](const auto &node) {
                                  return fabric.holders.count(node);
                                }) ||
                    std::any_of(fabric.paths.begin(), fabric.paths.end(), both);
  std::set<std::string> silent;
  for (const auto &path : fabric.silent_paths) {
    if (both(path)) {
      silent.insert({path.first, path.second});
    }
  }
  if (held) {
    run.unjoined = task.nodes;
    run.timed_out = true;
    return run;
  }
  run.unjoined.assign(silent.begin(), silent.end());
  const sweep::Shape shape{task.kind, task.nodes.size(), task.first};
  for (std::size_t round = 0; round < sweep::round_count(shape); ++round) {
    for (std::size_t node = 0; node < task.nodes.size(); ++node) {
      const auto seat = sweep::seat_in_round(shape, node, round);
      if (!seat || !seat->first) {
        continue;
      }
      ++run.pairs;
      const auto &one = task.nodes[node];
      const auto &other = task.nodes[seat->partner];
      // A rank whose partner never joined says it timed out.
      const std::size_t said =
          (silent.count(one) == 0 ? 1 : 0) + (silent.count(other) == 0 ? 1 : 0);
      run.reported += said;
      if (said == 2) {
        tried.insert(one, other);
      }
    }
  }
  return run;
}

Outcome sweep_of(const Names &nodes, sweep::Pattern pattern,
                 const Fabric &fabric, bool split = true) {
  sweep::MeshSplit splitting(nodes, pattern, split);
  Outcome outcome{0, Tried(nodes.size()), {}};
  for (auto wave = splitting.next(); !wave.empty(); wave = splitting.next()) {
    std::set<std::string> busy;
    for (const auto &task : wave) {
      for (const auto &node : task.nodes) {
        EXPECT_TRUE(busy.insert(node).second) << node << " in two at once";
      }
      ++outcome.launches;
      splitting.ended(task, run_of(task, fabric, outcome.tried));
    }
  }
  outcome.holders = splitting.holders();
  return outcome;
}

// The pattern's pairs no mesh reported: left to jobs.
std::set<Key> left(const Names &nodes, sweep::Pattern pattern,
                   const Tried &tried) {
  std::set<Key> untried;
  const auto rounds = pattern == sweep::Pattern::all ? sweep::all_pairs(nodes)
                                                     : sweep::ring(nodes);
  for (const auto &round : rounds) {
    for (const auto &pair : round) {
      if (!tried.has(pair.first, pair.second)) {
        untried.insert(key(pair.first, pair.second));
      }
    }
  }
  return untried;
}

// Each fault at scale, in memory: what holds the start is found in a few
// launches, and only its own pairs are left to jobs.
TEST(MeshSplit, WhatHoldsTheStartCostsItsOwnPairs) {
  struct Case {
    const char *what;
    std::size_t nodes;
    sweep::Pattern pattern;
    Fabric fabric;
    std::size_t most_launches;
    std::size_t most_left; // pairs left to jobs
    std::set<std::string> holders;
  };
  const auto all = sweep::Pattern::all;
  const auto ring = sweep::Pattern::ring;
  const Case cases[] = {
      {"a node, all of 1024",
       1024,
       all,
       {{"n500"}, {}, {}},
       40,
       1023,
       {"n500"}},
      {"a path, all of 1024",
       1024,
       all,
       {{}, {key("n100", "n900")}, {}},
       40,
       4,
       {}},
      {"a path in one half, all of 1024",
       1024,
       all,
       {{}, {key("n3", "n7")}, {}},
       60,
       4,
       {}},
      {"a path whose ends never join, all of 64",
       64,
       all,
       {{}, {}, {key("n5", "n40")}},
       8,
       1,
       {}},
      {"a node, ring of 4096",
       4096,
       ring,
       {{"n2000"}, {}, {}},
       40,
       30,
       {"n2000"}},
      {"a node, all of 16", 16, all, {{"n7"}, {}, {}}, 15, 15, {"n7"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const auto nodes = nodes_of(c.nodes);
    const auto outcome = sweep_of(nodes, c.pattern, c.fabric);
    EXPECT_LE(outcome.launches, c.most_launches);
    const auto untried = left(nodes, c.pattern, outcome.tried);
    std::cout << c.what << ": " << outcome.launches << " launches, "
              << untried.size() << " pairs left to jobs\n";
    EXPECT_LE(untried.size(), c.most_left);
    EXPECT_EQ(outcome.holders, c.holders);
    for (const auto &node : c.fabric.holders) {
      // Every pair of the node is left to jobs, and no other of a node.
      EXPECT_EQ(std::count_if(untried.begin(), untried.end(),
                              [&](const Key &pair) {
                                return pair.first == node ||
                                       pair.second == node;
                              }),
                static_cast<long>(c.pattern == all ? c.nodes - 1 : 2));
    }
    for (const auto &path : c.fabric.paths) {
      EXPECT_EQ(untried.count(path), 1U);
    }
  }
}

// Many bad nodes: never more launches and jobs than a job a pair; and not
// split at all, one launch and every pair to jobs.
TEST(MeshSplit, ManyBadNodesOrNoSplittingCostNoMoreThanAJobAPair) {
  const auto nodes = nodes_of(256);
  Fabric fabric;
  for (std::size_t i = 5; i <= 256; i += 10) {
    fabric.holders.insert("n" + std::to_string(i));
  }
  const auto outcome = sweep_of(nodes, sweep::Pattern::all, fabric);
  const auto untried = left(nodes, sweep::Pattern::all, outcome.tried);
  const std::size_t pairs = 256 * 255 / 2;
  EXPECT_LT(outcome.launches + untried.size(), pairs);
  std::cout << "26 bad nodes among 256: " << outcome.launches << " launches, "
            << untried.size() << " pairs left to jobs\n";
  EXPECT_EQ(outcome.holders.size(), fabric.holders.size());
  const auto unsplit =
      sweep_of(nodes, sweep::Pattern::all, {{"n9"}, {}, {}}, false);
  EXPECT_EQ(unsplit.launches, 1U);
  EXPECT_EQ(left(nodes, sweep::Pattern::all, unsplit.tried).size(), pairs);
}

} // namespace
