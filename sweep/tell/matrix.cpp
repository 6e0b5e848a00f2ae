/*
 * Draws the report's pair matrix as a CSS grid of divs under the page body. The constructor gives
 * each node, in report order, a grid index. Past most_a_side nodes, a run of span_ nodes shares
 * one index. It then folds every pair record into a Block stored under both (row, column) and
 * (column, row), so the grid is symmetric. draw lays out the node labels, the switch runs, one
 * cell per block and, with a history and no folding, a sparkline column. Grid lines are offset by
 * 3 because the first two rows and columns hold the labels.
 */
#include "tell/matrix.h"

#include "given/numbers.h"
#include "tell/page.h"
#include "tell/sparkline.h"

#include <algorithm>

namespace sweep {

namespace {

// Cells drawn at most a side; beyond it a cell stands for a block.
constexpr std::size_t most_a_side = 150;

// Gives a verdict's index in worst_first: 0 for failed, 5 for passed. Lower is worse. A verdict
// absent from the array would get 6.
int severity(Verdict verdict) {
  return static_cast<int>(
      std::find(worst_first.begin(), worst_first.end(), verdict) -
      worst_first.begin());
}

// Places ITEM on 1-based grid lines. For example, row 3 and column 5 give "grid-row: 3 / span 1;
// grid-column: 5 / span 1". draw_cell later appends to this same style attribute.
pugi::xml_node place(pugi::xml_node item, std::size_t row, std::size_t column,
                     std::size_t rows = 1, std::size_t columns = 1) {
  const std::string where = "grid-row: " + std::to_string(row) + " / span " +
                            std::to_string(rows) +
                            "; grid-column: " + std::to_string(column) +
                            " / span " + std::to_string(columns);
  item.append_attribute("style") = where.c_str();
  return item;
}

} // namespace

// The highest median bandwidth over all fabric classes, or 0 when the fabric is empty.
double reference_bandwidth(const Report &report) {
  double best = 0;
  for (const auto &[pair_class, medians] : report.fabric) {
    best = std::max(best, medians.bandwidth);
  }
  return best;
}

// These initializers run in the header's declaration order, so span_ and side_ can use order_.
// order_ refers into REPORT, which must outlive the Matrix. For 400 nodes: span_ = (400+149)/150 =
// 3, and side_ = (400+2)/3 = 134.
Matrix::Matrix(const Report &report)
    : report_(report), scale_(reference_bandwidth(report)),
      order_(report.node_order),
      span_(order_.size() <= most_a_side
                ? 1
                : (order_.size() + most_a_side - 1) / most_a_side),
      side_((order_.size() + span_ - 1) / span_) {
  for (std::size_t i = 0; i < order_.size(); ++i) {
    // Node i gets index i / span_. With span_ 3, nodes 0 to 2 share index 0.
    place_of_[order_[i]] = i / span_;
  }
  // add drops records whose nodes are not in node_order.
  for (const auto &record : report.records) {
    add(record);
  }
}

void Matrix::draw(pugi::xml_node body) const {
  // Row 1 and column 1 mark the switches, row 2 and column 2 the nodes.
  auto matrix = element(body, "div", "matrix");
  const std::string sizes =
      "1.4em 5em repeat(" + std::to_string(side_) + ", 12px)";
  // With a history, a last column: each node's line over its sweeps.
  const bool pasts = span_ == 1 && !report_.node_past.empty();
  matrix.append_attribute("style") =
      ("grid-template-columns: " + sizes + (pasts ? " 70px" : "") +
       "; grid-template-rows: " + sizes)
          .c_str();
  draw_nodes(matrix);
  draw_switches(matrix);
  // blocks_ holds only the places that some pair reached, so any other grid position is left
  // empty.
  for (const auto &[where, block] : blocks_) {
    draw_cell(matrix, where, block);
  }
  if (pasts) {
    draw_pasts(matrix);
  }
}

void Matrix::draw_pasts(pugi::xml_node matrix) const {
  // Indexing order_ by index works here because pasts implies span_ 1, which makes side_ equal to
  // order_.size().
  for (std::size_t index = 0; index < side_; ++index) {
    const std::string &node = order_[index];
    const auto past = report_.node_past.find(node);
    if (past == report_.node_past.end() || past->second.empty()) {
      continue;
    }
    // Each past sweep's position serves both as its sweep number and as its x place. The last
    // value is this sweep.
    std::vector<PartFigure> figures(past->second.size());
    std::vector<std::int64_t> places(figures.size());
    for (std::size_t sweep = 0; sweep < figures.size(); ++sweep) {
      figures[sweep].sweep = static_cast<std::int64_t>(sweep);
      figures[sweep].bandwidth = past->second[sweep];
      places[sweep] = static_cast<std::int64_t>(sweep);
    }
    // Only the last point gets held_to, from a degraded entry for this node.
    if (report_.degraded) {
      for (const auto &part : *report_.degraded) {
        if (part.kind == PartKind::node && part.name == node) {
          figures.back().held_to = part.held_to;
        }
      }
    }
    // Column side_ + 3 is the one past the last cell column, which draw sized as 70px.
    auto cell = place(element(matrix, "div", "past"), index + 3, side_ + 3);
    cell.append_attribute("title") =
        (node + ": its best pair's bandwidth in its last " +
         std::to_string(figures.size()) + " sweeps, this one last")
            .c_str();
    draw_line(cell, figures, places, {66, 12, 1});
  }
}

// Each record is added under both orientations, so the matrix reads the same across its diagonal.
void Matrix::add(const PairRecord &record) {
  const auto one = place_of_.find(record.pair.first);
  const auto other = place_of_.find(record.pair.second);
  if (one == place_of_.end() || other == place_of_.end()) {
    return;
  }
  const Verdict verdict = final_verdict(record);
  for (const auto &where : {std::make_pair(one->second, other->second),
                            std::make_pair(other->second, one->second)}) {
    Block &block = blocks_[where];
    // The first pair in a block sets worst whatever it is. After that, only a lower severity
    // replaces it.
    if (block.pairs == 0 || severity(verdict) < severity(block.worst)) {
      block.worst = verdict;
    }
    ++block.counts[verdict];
    ++block.pairs;
    // bandwidth keeps the minimum over the pairs that have figures. It stays -1 while none has
    // any.
    const Figures *figures = last_figures(record);
    if (figures != nullptr &&
        (block.bandwidth < 0 || figures->bandwidth < block.bandwidth)) {
      block.bandwidth = figures->bandwidth;
    }
    // only keeps the last record added. draw_cell and hover read it only when span_ is 1.
    block.only = &record;
  }
}

std::string Matrix::name_marks(const std::string &node) const {
  // A folded label stands for several nodes, so it gets no marks. Each mark starts with a space so
  // it can be appended to "node".
  if (span_ != 1) {
    return "";
  }
  const auto among = [&node](const std::vector<std::string> &nodes) {
    return std::find(nodes.begin(), nodes.end(), node) != nodes.end();
  };
  std::string marks;
  if (among(report_.findings.suspect_nodes)) {
    marks += " suspect";
  }
  if (among(report_.findings.slow_nodes)) {
    marks += " slow-name";
  }
  if (report_.degraded &&
      std::any_of(report_.degraded->begin(), report_.degraded->end(),
                  [&node](const Degraded &part) {
                    return part.kind == PartKind::node && part.name == node;
                  })) {
    marks += " degraded-name";
  }
  return marks;
}

void Matrix::draw_nodes(pugi::xml_node matrix) const {
  for (std::size_t index = 0; index < side_; ++index) {
    const std::string &first = order_[index * span_];
    // The last node of a run is clamped for the final, shorter run. For 400 nodes with span_ 3,
    // index 133 gives first and last both order_[399].
    const std::string &last =
        order_[std::min(order_.size(), (index + 1) * span_) - 1];
    std::string label = first;
    if (span_ > 1) {
      label += " .. ";
      label += last;
    }
    // Only the run's first node decides the marks.
    const std::string css = "node" + name_marks(first);
    place(element(matrix, "div", css + " column"), 2, index + 3).text() =
        label.c_str();
    place(element(matrix, "div", css), index + 3, 2).text() = label.c_str();
  }
}

// Each switch's run of nodes, by the first node of each cell.
void Matrix::draw_switches(pugi::xml_node matrix) const {
  const auto &found = report_.findings;
  // Groups consecutive cells whose first node shares a switch, then jumps index to the run's end.
  // A switch whose nodes are split by the order shows as separate runs. Nodes with no switch leave
  // the label rows blank.
  for (std::size_t index = 0; index < side_;) {
    const auto name = report_.topology.switch_of(order_[index * span_]);
    std::size_t end = index + 1;
    while (end < side_ &&
           report_.topology.switch_of(order_[end * span_]) == name) {
      ++end;
    }
    if (name) {
      const bool marked = std::count(found.suspect_switches.begin(),
                                     found.suspect_switches.end(), *name) +
                              std::count(found.suspect_uplinks.begin(),
                                         found.suspect_uplinks.end(), *name) >
                          0;
      const std::string css = marked ? "switch suspect" : "switch";
      // Spans end - index columns along row 1, and the same count of rows down column 1.
      place(element(matrix, "div", css), 1, index + 3, 1, end - index).text() =
          name->c_str();
      place(element(matrix, "div", css + " row"), index + 3, 1, end - index, 1)
          .text() = name->c_str();
    }
    index = end;
  }
}

void Matrix::draw_cell(pugi::xml_node matrix,
                       const std::pair<std::size_t, std::size_t> &where,
                       const Block &block) const {
  // A pair that failed, hung or never ran has a mark of its own, outside
  // the bandwidth's colours, even in a block where others were measured.
  const bool marked = block.worst == Verdict::failed ||
                      block.worst == Verdict::exchanged_then_hung ||
                      block.worst == Verdict::not_run;
  // Bandwidth colour needs a measured report, at least one measured pair in the block, and no
  // marked verdict. So passed, flaky and slow blocks can be coloured.
  const bool heat = report_.measured && block.bandwidth >= 0 && !marked;
  auto cell = place(element(matrix, "div",
                            std::string(heat ? "cell measured " : "cell ") +
                                verdict_name(block.worst)),
                    where.first + 3, where.second + 3);
  if (heat) {
    // Coloured by bandwidth; the verdict stays a mark, and its class.
    cell.attribute("style") =
        (std::string(cell.attribute("style").value()) +
         "; background: " + scale_.colour(block.bandwidth))
            .c_str();
  }
  // data-pair is set only when a cell holds a single pair.
  if (span_ == 1) {
    cell.append_attribute("data-pair") = pair_name(block.only->pair).c_str();
  }
  cell.append_attribute("data-verdict") = verdict_name(block.worst);
  cell.append_attribute("title") = hover(block, heat).c_str();
}

// What a cell says when pointed at: its pair's verdict, tries, time,
// figures and reason; or a block's count of each verdict.
std::string Matrix::hover(const Block &block, bool heat) const {
  std::string text;
  if (span_ == 1) {
    const PairRecord &record = *block.only;
    const Attempt *last = last_run(record);
    text = pair_name(record.pair) + ": " + verdict_name(block.worst) + ", " +
           std::to_string(record.attempts.size()) + " tries, " +
           seconds_text(last != nullptr ? last->seconds : 0, 1) + " s";
    const Figures *figures = last_figures(record);
    if (figures != nullptr) {
      text += ", latency " + latency_text(figures->latency_s) + ", bandwidth " +
              bandwidth_text(figures->bandwidth);
    }
    const std::string reason = pair_reason(record);
    return reason.empty() ? text : text + ": " + reason;
  }
  // Counts are listed in the map's Verdict order, not worst first.
  text = std::to_string(block.pairs) + " pairs:";
  for (const auto &[verdict, number] : block.counts) {
    text += " " + std::to_string(number) + " " + verdict_name(verdict);
  }
  if (heat) {
    text += "; lowest bandwidth " + bandwidth_text(block.bandwidth);
  }
  return text;
}

} // namespace sweep
