// The page's matrix of pairs: a cell a pair, or past a bound a block of
// pairs, each with the worst verdict among them and, where measured, the
// lowest bandwidth as its colour; the nodes and their switches along both
// sides, in the report's order.
#pragma once

#include "tell/heat.h"
#include "tell/report.h"

#include <pugixml.hpp>

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace sweep {

// The verdicts, worst first: a block shows its worst.
constexpr std::array<Verdict, 6> worst_first = {
    Verdict::failed,  Verdict::exchanged_then_hung,
    Verdict::slow,    Verdict::flaky,
    Verdict::not_run, Verdict::passed};

// The bandwidth that is green on the page: the best class's median.
double reference_bandwidth(const Report &report);

class Matrix {
public:
  explicit Matrix(const Report &report);
  // Nodes a cell: 1, or more past the bound.
  [[nodiscard]] std::size_t span() const { return span_; }
  void draw(pugi::xml_node body) const;

private:
  // A block of the matrix: the pairs between two runs of nodes, and the
  // lowest bandwidth among them (negative when none was measured).
  struct Block {
    Verdict worst = Verdict::passed;
    std::map<Verdict, std::size_t> counts;
    const PairRecord *only = nullptr;
    std::size_t pairs = 0;
    double bandwidth = -1;
  };
  void add(const PairRecord &record);
  // The classes that mark NODE's name: suspect, slow, degraded.
  [[nodiscard]] std::string name_marks(const std::string &node) const;
  void draw_nodes(pugi::xml_node matrix) const;
  void draw_switches(pugi::xml_node matrix) const;
  // With a history: each node's bandwidth over its last sweeps.
  void draw_pasts(pugi::xml_node matrix) const;
  void draw_cell(pugi::xml_node matrix,
                 const std::pair<std::size_t, std::size_t> &where,
                 const Block &block) const;
  [[nodiscard]] std::string hover(const Block &block, bool heat) const;

  const Report &report_;
  HeatScale scale_;
  const std::vector<std::string> &order_;
  std::size_t span_;
  std::size_t side_;
  std::map<std::string, std::size_t> place_of_;
  std::map<std::pair<std::size_t, std::size_t>, Block> blocks_;
};

} // namespace sweep
