// A mesh that cannot start is split, not abandoned. The faults a sweep
// hunts stop a mesh's start: a node that holds any mesh it is in, a path
// that holds any mesh holding both its ends. So a held mesh is split in
// two, each half meshed on its own, side by side; a half that is held is
// split again, until the node that holds it is found (a two-rank mesh of
// it with a node known to start); the pairs between halves are then
// meshed as crosses (every node of one half with every node of the other)
// without the nodes found, and a cross that is held is split both ways.
// Whatever no mesh reported runs as jobs of its own, as before: the pairs
// of the nodes found, a held part too small to be worth splitting, and
// pairs a mesh left unreported.
//
// A held part too small to split has each node meshed with one known to
// start (a probe), and a held cross too small each pair, so that what
// holds is known exactly: the crosses, run deepest first, then leave out
// a node that holds and split around a path that does.
//
// Bounded: one node that holds every mesh it is in costs the first mesh,
// three meshes a halving (the two halves, their cross) down to a part of
// four, a probe for each of its nodes and the part again without the
// node: 1 + 3 log2(N/4) + 5 launches, 30 for 1,024 nodes; k such nodes at
// most k times that. A path costs its crosses, 4 a halving of both sides,
// and the probes of its last: about 4 log2(N/2), 40 for 1,024; and one
// more a halving when both its ends fell in one half. A part is split only
// while its pairs outnumber the launches splitting it could take (about 3
// log2 of its nodes, 4 for a cross); a smaller one's pairs run as jobs, so
// many bad nodes never cost more launches than a job a pair.
#pragma once

#include "decide/mesh_tally.h"
#include "decide/schedule.h"
#include "given/choices.h"

#include <cstddef>
#include <deque>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace sweep {

// One mesh to launch: the pairs of SHAPE among NODES (a cross: the first
// FIRST nodes with the rest).
struct MeshTask {
  std::vector<std::string> nodes;
  Shape::Kind kind = Shape::Kind::all;
  std::size_t first = 0;
  std::string why; // "the pattern", "half of a held mesh", ...
};

// A task's two sides: a cross's first nodes and the rest; none and all of
// a part's. NODES without GONE; whether NODES holds NODE.
std::pair<std::vector<std::string>, std::vector<std::string>>
sides(const MeshTask &task);
std::vector<std::string> without(const std::vector<std::string> &nodes,
                                 const std::set<std::string> &gone);
bool in_list(const std::vector<std::string> &nodes, const std::string &node);

// How a mesh's start came out: every rank joined; none reported a pair
// while some never joined (held in its start); some never joined while
// the others reported (MPICH 4.0 holds only a dead path's ends).
enum class MeshStart { whole, held, partial };
MeshStart start_of(const MeshRun &run);
const char *start_name(MeshStart start);

class MeshSplit {
public:
  // NODES in the pattern's order; with SPLIT false, the first mesh alone.
  MeshSplit(std::vector<std::string> nodes, Pattern pattern, bool split);

  // The meshes to run now, side by side (no node in two), once those
  // before have ended; none when the splitting is done.
  std::vector<MeshTask> next();
  // How one of them came out.
  void ended(const MeshTask &task, const MeshRun &run);
  // Nodes found to hold every mesh they are in.
  [[nodiscard]] const std::set<std::string> &holders() const {
    return holders_;
  }
  // Paths found to hold every mesh with both their ends in.
  [[nodiscard]] const std::set<std::pair<std::string, std::string>> &
  paths() const {
    return paths_;
  }
  // Why parts were left to jobs rather than split, a line each.
  [[nodiscard]] const std::vector<std::string> &left() const { return left_; }

private:
  void split(const MeshTask &task);
  void split_cover(const MeshTask &task);
  void split_cross(const MeshTask &task);
  void partial(const MeshTask &task, const MeshRun &run);
  void probe(const MeshTask &task);
  void probe_pairs(const MeshTask &task);
  [[nodiscard]] std::vector<MeshTask> cleared(MeshTask task) const;
  [[nodiscard]] MeshTask without_holders(MeshTask task) const;
  [[nodiscard]] std::vector<MeshTask> split_around(const MeshTask &task) const;
  static std::vector<MeshTask> disjoint(std::deque<MeshTask> &queue);
  void leave(const MeshTask &task, const char *why);
  void add(MeshTask task);
  void add_cross(std::vector<std::string> one, std::vector<std::string> other,
                 const char *why);
  [[nodiscard]] std::size_t pairs(const MeshTask &task) const;
  [[nodiscard]] bool worth_splitting(const MeshTask &task) const;

  Pattern pattern_;
  bool split_;
  std::deque<MeshTask> covers_;  // the parts, first
  std::deque<MeshTask> crosses_; // then what is between them, deepest first
  std::deque<MeshTask> probes_;  // of a held small part's nodes, or pairs
  std::set<std::string> probed_; // the good nodes the probes took
  std::set<std::string> good_;   // in a mesh that started whole
  std::set<std::string> holders_;
  std::set<std::pair<std::string, std::string>> paths_;
  std::vector<std::string> left_;
};

} // namespace sweep
