// Which nodes pair up, in rounds of disjoint pairs.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace sweep {

struct Pair {
  std::string first;
  std::string second;
};
using Round = std::vector<Pair>;

// Every node with its successor, the last with the first: N pairs (one for
// two nodes), in 2 rounds for an even N and 3 for an odd N.
std::vector<Round> ring(const std::vector<std::string> &nodes);

// Every pair once, by the circle schedule: N-1 rounds of N/2 pairs for an
// even N; for an odd N, N rounds of (N-1)/2 pairs, each with one node idle.
std::vector<Round> all_pairs(const std::vector<std::string> &nodes);

// The pairs of one job, by node index: a ring, all pairs, or a cross,
// every node of the first FIRST with every node after them (in as many
// rounds as the larger side has nodes).
struct Shape {
  enum class Kind { ring, all, cross };
  Kind kind = Kind::ring;
  std::size_t nodes = 0;
  std::size_t first = 0; // cross: the first side's nodes
};

// "ring", "all" or "cross", as the mesh takes it.
const char *shape_name(Shape::Kind kind);

// A shape's schedule for one node at a time, as a rank of one job over
// every node needs it: how many rounds there are, and in a round the
// node's partner and whether the node is the pair's first; none when it
// sits the round out. Ring and all follow ring() and all_pairs().
std::size_t round_count(const Shape &shape);
struct Seat {
  std::size_t partner;
  bool first;
};
std::optional<Seat> seat_in_round(const Shape &shape, std::size_t node,
                                  std::size_t round);
// The same for ring (ALL false) and all pairs.
std::size_t round_count(bool all, std::size_t nodes);
std::optional<Seat> seat_in_round(bool all, std::size_t nodes, std::size_t node,
                                  std::size_t round);

// PAIRS in as few rounds as first fit finds, no node twice in a round,
// each pair in the first round that has room for both its nodes.
std::vector<Round> pack(const std::vector<Pair> &pairs);

} // namespace sweep
