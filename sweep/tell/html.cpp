// The sweep as a picture: one self-contained page with the node-by-node
// matrix, a cell a pair, coloured by its verdict, the nodes in the tree's
// order with their switches marked. A dead node shows as a cross, a dead
// switch as a block. Past a bound, a cell stands for a block of pairs, so
// that the page stays small and quick to open at thousands of nodes.
#include "given/numbers.h"
#include "tell/heat.h"
#include "tell/matrix.h"
#include "tell/page.h"
#include "tell/report.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <iterator>
#include <map>

namespace sweep {

namespace {

constexpr const char *style = R"(
body { font: 13px sans-serif; margin: 1em; color: #222; }
h1 { font-size: 1.3em; margin: 0 0 .3em; }
.summary { margin: .2em 0; }
.found { margin: .2em 0 .8em; font-weight: bold; }
.legend span { display: inline-block; width: 12px; height: 12px;
  vertical-align: middle; margin: 0 .3em 0 1em; border: 1px solid #999; }
.matrix { display: grid; gap: 1px; align-items: stretch; }
.cell { min-width: 8px; min-height: 8px; }
.passed { background: #3a3; } .flaky { background: #fb3; }
.slow { background: #f70; }
.failed { background: repeating-linear-gradient(45deg, #000 0 2px,
  #fff 2px 4px); }
.exchanged-then-hung { background: repeating-linear-gradient(0deg, #000 0
  2px, #fff 2px 4px); }
.not-run { background: #fff; box-shadow: inset 0 0 0 1px #888; }
.measured.slow, .measured.flaky {
  outline: 2px solid #d22; outline-offset: -2px; }
.heat span { display: inline-block; width: 12px; height: 12px;
  vertical-align: middle; margin: 0 .3em 0 1em; }
.node { font-size: 10px; white-space: nowrap; padding: 0 .3em;
  overflow: hidden; }
.column { writing-mode: vertical-rl; transform: rotate(180deg);
  align-self: end; }
.suspect { color: #d22; font-weight: bold; }
.slow-name { text-decoration: underline wavy #c60; }
.degraded-name { font-style: italic; border-bottom: 2px dotted #333; }
.names span { margin: 0 .6em 0 .3em; }
.switch { font-size: 10px; background: #e8eef8; border: 1px solid #9ab;
  text-align: center; overflow: hidden; }
.switch.suspect { background: #fdd; border-color: #d22; }
.row { writing-mode: vertical-rl; transform: rotate(180deg); }
)";

// What the marks and colours mean: the verdicts, the names and, where
// pairs were measured, the bandwidth's scale and the fabric's medians.
void write_legends(pugi::xml_node body, const Report &report) {
  auto legend = element(body, "p", "legend");
  for (const Verdict verdict : worst_first) {
    element(legend, "span", verdict_name(verdict));
    legend.append_child(pugi::node_pcdata).set_value(verdict_name(verdict));
  }
  auto names = element(body, "p", "names");
  names.append_child(pugi::node_pcdata).set_value("names:");
  // Not of class node: the legend marks no node.
  element(names, "span", "suspect").text() = "suspect";
  element(names, "span", "slow-name").text() = "slow";
  element(names, "span", "degraded-name").text() =
      "degraded (slower than it was)";
  if (report.measured) {
    auto heat = element(body, "p", "heat");
    heat.append_child(pugi::node_pcdata)
        .set_value("bandwidth (a measured cell's colour; slow and flaky "
                   "pairs outlined in red; failed, hung and not run marked "
                   "as above):");
    for (const auto &[colour, text] :
         HeatScale(reference_bandwidth(report)).legend()) {
      element(heat, "span").append_attribute("style") =
          ("background: " + colour).c_str();
      heat.append_child(pugi::node_pcdata).set_value(text.c_str());
    }
    const std::string fabric = fabric_line(report);
    if (!fabric.empty()) {
      element(body, "p", "summary").text() = fabric.c_str();
    }
  }
}

} // namespace

std::string to_html(const Report &report) {
  const Matrix matrix(report);
  pugi::xml_document document;
  const std::string title = prefixed(word_of(report.options.pattern)) +
                            " over " +
                            std::to_string(report.node_order.size()) + " nodes";
  auto body = start_page(document, title, style);
  element(body, "p", "summary").text() =
      (summary_line(report) + (report.complete ? "" : "; interrupted")).c_str();
  element(body, "p", "found").text() = findings_line(report).c_str();
  const std::string degraded = degraded_line(report);
  if (!degraded.empty()) {
    element(body, "p", "found").text() = degraded.c_str();
  }
  const std::string note = topology_note(report);
  if (!note.empty()) {
    element(body, "p", "summary").text() = note.c_str();
  }
  write_legends(body, report);
  if (matrix.span() > 1) {
    const std::string span = std::to_string(matrix.span());
    element(body, "p").text() =
        ("A cell stands for up to " + span + " x " + span +
         " pairs, coloured by the worst of them.")
            .c_str();
  }
  matrix.draw(body);
  return page_text(document);
}

} // namespace sweep
