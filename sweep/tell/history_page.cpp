// The history as pictures: a small line of its bandwidth for each node
// and uplink, sweep by sweep, the points where it was degraded marked; and
// for one part, the same line drawn large, with what it was held to.
#include "given/diagnostics.h"
#include "given/units.h"
#include "tell/history_view.h"
#include "tell/page.h"
#include "tell/sparkline.h"

#include <pugixml.hpp>

#include <algorithm>

namespace sweep {

namespace {

// Shared by both history pages. The degraded-name class paints a part's title red.
constexpr const char *style = R"(
body { font: 13px sans-serif; margin: 1em; color: #222; }
h1 { font-size: 1.3em; margin: 0 0 .3em; }
table { border-collapse: collapse; }
td, th { padding: 1px .6em; text-align: left; white-space: nowrap; }
th { border-bottom: 1px solid #999; }
.axis { stroke: #ccc; }
.note { fill: #555; font-size: 11px; }
.degraded-name { color: #d22; font-weight: bold; }
)";

// Appends one row of text cells to TABLE; CELL is "th" for header rows.
void row(pugi::xml_node table, const std::vector<std::string> &cells,
         const char *cell = "td") {
  auto line_row = element(table, "tr");
  for (const auto &text : cells) {
    element(line_row, cell).text() = text.c_str();
  }
}

} // namespace

// Builds the overview page: a row per part with its sparkline, latest bandwidth and sweep count,
// then a table of every sweep. Parts appear in the map's key order, and parts with no figures are
// left out.
std::string
sweeps_page(const std::vector<KeptSweep> &sweeps,
            const std::map<PartKey, std::vector<PartFigure>> &parts) {
  pugi::xml_document document;
  auto body = start_page(document,
                         std::string(program_name) + " history: " +
                             std::to_string(sweeps.size()) + " sweeps",
                         style);
  // The ids of all the sweeps are passed to every part's line, so each line is drawn against the
  // same set of sweeps.
  std::vector<std::int64_t> ids(sweeps.size());
  std::transform(sweeps.begin(), sweeps.end(), ids.begin(),
                 [](const KeptSweep &sweep) { return sweep.id; });
  if (!sweeps.empty()) {
    // The date range is read from the front and back of the list as it was given.
    element(body, "p").text() =
        ("From " + sweeps.front().started + " to " + sweeps.back().started +
         "; each line is a part's bandwidth, its best pair's, sweep by "
         "sweep, from 0 to its own highest; red where it was degraded.")
            .c_str();
  }
  auto table = element(body, "table");
  row(table, {"part", "bandwidth over the sweeps", "last", "sweeps"}, "th");
  for (const auto &[part, figures] : parts) {
    if (figures.empty()) {
      continue;
    }
    auto line_row = element(table, "tr");
    // Only a part's latest figure decides the red title: a held_to set there means the part was
    // degraded in that sweep.
    const bool degraded = !figures.empty() && figures.back().held_to;
    element(line_row, "td", degraded ? "degraded-name" : "").text() =
        part_title(part).c_str();
    // Draws the small line at 160 by 22 with a pad of 3; the part page draws the same kind of line
    // at 720 by 260.
    draw_line(element(line_row, "td"), figures, ids, {160, 22, 3});
    const auto &last = figures.back();
    // The latest bandwidth, or a dash where the latest sweep has none.
    element(line_row, "td").text() =
        (last.bandwidth ? bandwidth_text(*last.bandwidth) : "-").c_str();
    element(line_row, "td").text() = std::to_string(figures.size()).c_str();
  }
  element(body, "h1").text() = "sweeps";
  auto kept = element(body, "table");
  row(kept, {"id", "started", "job", "nodes", "pairs", "status", "found"},
      "th");
  for (const auto &sweep : sweeps) {
    row(kept, {std::to_string(sweep.id), sweep.started, sweep.job_id,
               std::to_string(sweep.nodes), std::to_string(sweep.pairs),
               std::to_string(sweep.status), found_text(sweep)});
  }
  return page_text(document);
}

// Builds the page for one part: its line drawn large with three labelled levels, then a row for
// each sweep that has a figure.
std::string part_page(const PartKey &part,
                      const std::vector<PartFigure> &figures) {
  pugi::xml_document document;
  auto body = start_page(
      document, std::string(program_name) + " history: " + part_title(part),
      style);
  // Here the x positions are only the sweeps that have a figure for this part.
  std::vector<std::int64_t> ids(figures.size());
  std::transform(figures.begin(), figures.end(), ids.begin(),
                 [](const PartFigure &figure) { return figure.sweep; });
  constexpr int width = 720;
  constexpr int height = 260;
  constexpr int pad = 24;
  auto svg = draw_line(body, figures, ids, {width, height, pad});
  // Levels are drawn at 0, a half and all of the highest figure. Y grows downward, so share 0 sits
  // at 236, share 1 at 24, and share 0.5 at 260 - 24 - 106 = 130.
  const double top = highest(figures);
  for (const double share : {0.0, 0.5, 1.0}) {
    const double level = height - pad - share * (height - 2 * pad);
    auto axis = element(svg, "line", "axis");
    axis.append_attribute("x1") = pad;
    axis.append_attribute("x2") = width - pad;
    axis.append_attribute("y1") = svg_number(level).c_str();
    axis.append_attribute("y2") = svg_number(level).c_str();
    auto label = element(svg, "text", "note");
    label.append_attribute("x") = pad + 2;
    // Each label sits 3 units above its level and 2 units in from the left pad.
    label.append_attribute("y") = svg_number(level - 3).c_str();
    label.text() = bandwidth_text(share * top).c_str();
  }
  element(body, "p").text() =
      "Its bandwidth sweep by sweep; red where it was degraded, the dashes "
      "what it was held to then.";
  auto table = element(body, "table");
  row(table, {"sweep", "started", "bandwidth", "latency", "then"}, "th");
  for (const auto &figure : figures) {
    row(table, {std::to_string(figure.sweep), figure.started,
                figure.bandwidth ? bandwidth_text(*figure.bandwidth) : "-",
                figure.latency_s ? latency_text(*figure.latency_s) : "-",
                then_text(figure)});
  }
  return page_text(document);
}

} // namespace sweep
