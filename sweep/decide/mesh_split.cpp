/*
 * Works out how to split a mesh whose start was held. The constructor queues one task over all the
 * nodes. ended reads each launched task's outcome through start_of. A whole start marks good
 * nodes. A held probe marks a holder or a path. A held part goes through split, split_cover or
 * split_cross, and a partial start goes through partial. All of these queue new tasks through add
 * and add_cross, which drop meshes of fewer than two pairs and keep parts and crosses in separate
 * queues. worth_splitting weighs a part's pairs against the launches a split could take.
 */
#include "decide/mesh_split.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace sweep {

namespace {

// Smallest bit count whose power of two reaches COUNT: 1 gives 0, 4 gives 2, 5 gives 3, and 0
// gives 0.
std::size_t log2_up(std::size_t count) {
  std::size_t bits = 0;
  while ((std::size_t{1} << bits) < count) {
    ++bits;
  }
  return bits;
}

// NODES split in two, in their order.
std::pair<std::vector<std::string>, std::vector<std::string>>
halves(const std::vector<std::string> &nodes) {
  // An odd count gives the first half the extra node: 5 nodes split 3 and 2.
  const auto middle =
      nodes.begin() + static_cast<std::ptrdiff_t>((nodes.size() + 1) / 2);
  return {{nodes.begin(), middle}, {middle, nodes.end()}};
}

} // namespace

bool in_list(const std::vector<std::string> &nodes, const std::string &node) {
  return std::find(nodes.begin(), nodes.end(), node) != nodes.end();
}

std::pair<std::vector<std::string>, std::vector<std::string>>
sides(const MeshTask &task) {
  // A part has first 0, so its first side is empty and its other side is all its nodes; first must
  // not exceed the node count.
  const auto middle =
      task.nodes.begin() + static_cast<std::ptrdiff_t>(task.first);
  return {{task.nodes.begin(), middle}, {middle, task.nodes.end()}};
}

std::vector<std::string> without(const std::vector<std::string> &nodes,
                                 const std::set<std::string> &gone) {
  // Keeps NODES' order; a node that appears twice in NODES is kept twice unless it is in GONE.
  std::vector<std::string> kept;
  std::copy_if(nodes.begin(), nodes.end(), std::back_inserter(kept),
               [&](const std::string &node) { return gone.count(node) == 0; });
  return kept;
}

MeshStart start_of(const MeshRun &run) {
  // A run with a problem, or one where every rank joined, counts as whole whatever it reported.
  if (!run.problem.empty() || run.unjoined.empty()) {
    return MeshStart::whole;
  }
  // Ended at its start bound with nothing said: held. One that died of
  // itself first is no start held: what it left runs as jobs.
  if (run.reported == 0) {
    return run.timed_out ? MeshStart::held : MeshStart::whole;
  }
  // Some ranks never joined, while others reported at least one pair.
  return MeshStart::partial;
}

const char *start_name(MeshStart start) {
  switch (start) {
  case MeshStart::held:
    return "held";
  case MeshStart::partial:
    return "partial";
  case MeshStart::whole:
    break;
  }
  // Reached for whole and for any value outside the enum.
  return "whole";
}

MeshSplit::MeshSplit(std::vector<std::string> nodes, Pattern pattern,
                     bool split)
    : pattern_(pattern), split_(split) {
  // The one starting task covers every node: kind all for the all pattern, ring otherwise.
  covers_.push_back(
      {std::move(nodes),
       pattern == Pattern::all ? Shape::Kind::all : Shape::Kind::ring, 0,
       "the pattern"});
}

std::size_t MeshSplit::pairs(const MeshTask &task) const {
  const std::size_t nodes = task.nodes.size();
  if (task.kind == Shape::Kind::cross) {
    // Each of the first nodes meets each of the rest: sides of 3 and 5 give 15.
    return task.first * (nodes - task.first);
  }
  if (pattern_ == Pattern::ring) {
    // A ring part of 4 nodes counts 3 pairs.
    return nodes < 2 ? 0 : nodes - 1;
  }
  // n(n-1)/2, so 4 nodes give 6; the guard keeps 0 nodes from wrapping below zero.
  return nodes * (nodes - (nodes > 0 ? 1 : 0)) / 2;
}

// Splitting a part costs about three launches a halving (two for a ring,
// whose parts have no cross worth a mesh), a cross four: worth it while
// the part has more pairs than that.
bool MeshSplit::worth_splitting(const MeshTask &task) const {
  if (!split_) {
    return false;
  }
  if (task.kind == Shape::Kind::cross) {
    // Cross of 2 and 6: 12 pairs, larger side 6, log2_up 3, so 12 > 12 fails; 8 and 8 give 64 >
    // 12, worth splitting.
    const std::size_t larger =
        std::max(task.first, task.nodes.size() - task.first);
    return pairs(task) > 4 * log2_up(larger);
  }
  // All pattern: 8 nodes give 28 > 9, worth splitting; 4 nodes give 6 > 6, not worth it. Ring: 8
  // nodes give 7 > 6, worth splitting; 4 nodes give 3 > 4, not worth it.
  const std::size_t each = pattern_ == Pattern::ring ? 2 : 3;
  return pairs(task) > each * log2_up(task.nodes.size());
}

void MeshSplit::add(MeshTask task) {
  if (pairs(task) == 0) {
    return;
  }
  if (pairs(task) == 1) {
    // A mesh of one pair is no cheaper than its job.
    return;
  }
  (task.kind == Shape::Kind::cross ? crosses_ : covers_)
      .push_back(std::move(task));
}

void MeshSplit::add_cross(std::vector<std::string> one,
                          std::vector<std::string> other, const char *why) {
  if (one.empty() || other.empty() || pattern_ == Pattern::ring) {
    // A ring's parts meet in two pairs: jobs of their own.
    return;
  }
  MeshTask task{std::move(one), Shape::Kind::cross, 0, why};
  // first is set before the other side is appended, so sides cuts exactly between the two lists: 2
  // and 3 give first 2 over 5 nodes.
  task.first = task.nodes.size();
  task.nodes.insert(task.nodes.end(), other.begin(), other.end());
  add(std::move(task));
}

void MeshSplit::leave(const MeshTask &task, const char *why) {
  left_.push_back(std::string(start_name(MeshStart::held)) + " mesh of " +
                  std::to_string(task.nodes.size()) + " nodes (" + task.why +
                  "): its " + std::to_string(pairs(task)) +
                  " pairs run as jobs, " + why);
}

// Probes are told apart from splits only by their why text, so those strings must match what probe
// and probe_pairs write.
void MeshSplit::ended(const MeshTask &task, const MeshRun &run) {
  const MeshStart start = start_of(run);
  if (task.why == "a probe") {
    if (start == MeshStart::held) {
      // A probe is {node, known good partner}, so a held probe blames its front node.
      holders_.insert(task.nodes.front());
    }
    return;
  }
  if (task.why == "a probe of a pair") {
    // A held pair is taken as a path only if neither end is already a known holder.
    if (start == MeshStart::held && holders_.count(task.nodes[0]) == 0 &&
        holders_.count(task.nodes[1]) == 0) {
      paths_.insert({task.nodes[0], task.nodes[1]});
    }
    return;
  }
  if (start == MeshStart::whole) {
    // Only a whole start that was trusted and reported pairs makes its nodes good, and so usable
    // as probe partners.
    if (run.problem.empty() && run.reported > 0) {
      good_.insert(task.nodes.begin(), task.nodes.end());
    }
    return;
  }
  if (start == MeshStart::partial) {
    partial(task, run);
    return;
  }
  split(task);
}

void MeshSplit::split(const MeshTask &task) {
  // A part too small to split is probed only while splitting is on, and its pairs are always left
  // to jobs.
  if (!worth_splitting(task)) {
    if (split_ && task.kind == Shape::Kind::cross) {
      probe_pairs(task);
    } else if (split_) {
      probe(task);
    }
    leave(task, split_ ? "as splitting it would take as many launches"
                       : "as the mesh is not split (--mesh-split off)");
    return;
  }
  if (task.kind == Shape::Kind::cross) {
    split_cross(task);
  } else {
    split_cover(task);
  }
}

void MeshSplit::split_cover(const MeshTask &task) {
  auto [one, other] = halves(task.nodes);
  // Both halves keep the held task's kind; for a ring their cross is dropped by add_cross.
  add({one, task.kind, 0, "half of a held mesh"});
  add({other, task.kind, 0, "half of a held mesh"});
  add_cross(std::move(one), std::move(other), "between two halves");
}

void MeshSplit::split_cross(const MeshTask &task) {
  const auto [one, other] = sides(task);
  auto [one_a, one_b] = halves(one);
  auto [other_a, other_b] = halves(other);
  // The four quarter crosses together cover every pair of the held cross; a half left empty by a
  // one-node side is dropped.
  add_cross(one_a, other_a, "a quarter of a held cross");
  add_cross(one_b, other_b, "a quarter of a held cross");
  add_cross(one_a, other_b, "a quarter of a held cross");
  add_cross(one_b, other_a, "a quarter of a held cross");
}

// Some ranks never joined; the others reported. What is left is their
// pairs: among them, and with the rest. A side that never joined at all
// is held: split.
void MeshSplit::partial(const MeshTask &task, const MeshRun &run) {
  const std::set<std::string> silent(run.unjoined.begin(), run.unjoined.end());
  const auto silent_of = [&](const std::vector<std::string> &nodes) {
    std::vector<std::string> kept;
    std::copy_if(nodes.begin(), nodes.end(), std::back_inserter(kept),
                 [&](const std::string &node) { return silent.count(node); });
    return kept;
  };
  // In a part, pairs between joined nodes were already reported; what remains is the silent nodes
  // among themselves and with the joined rest.
  if (task.kind != Shape::Kind::cross) {
    add({silent_of(task.nodes), task.kind, 0, "what never joined a mesh"});
    add_cross(silent_of(task.nodes), without(task.nodes, silent),
              "what never joined a mesh, with the rest");
    return;
  }
  const auto [one, other] = sides(task);
  // A side that is wholly silent gave no report at all, so the cross is handled as held.
  if (silent_of(one).size() == one.size() ||
      silent_of(other).size() == other.size()) {
    split(task);
    return;
  }
  const char *why = "what never joined a cross";
  // Silent against joined both ways, then silent against silent; joined against joined was
  // reported.
  add_cross(silent_of(one), without(other, silent), why);
  add_cross(without(one, silent), silent_of(other), why);
  add_cross(silent_of(one), silent_of(other), why);
}

} // namespace sweep
