// The history as pictures: a small line of its bandwidth for each node
// and uplink, sweep by sweep, the points where it was degraded marked; and
// for one part, the same line drawn large, with what it was held to.
#include "given/units.h"
#include "tell/history_view.h"
#include "tell/matrix.h"

#include <pugixml.hpp>

#include <algorithm>
#include <sstream>

namespace sweep {

namespace {

constexpr const char *style = R"(
body { font: 13px sans-serif; margin: 1em; color: #222; }
h1 { font-size: 1.3em; margin: 0 0 .3em; }
table { border-collapse: collapse; }
td, th { padding: 1px .6em; text-align: left; white-space: nowrap; }
th { border-bottom: 1px solid #999; }
.line { stroke: #2a5a9a; stroke-width: 1.5; fill: none; }
.held { stroke: #888; stroke-dasharray: 4 3; }
.axis { stroke: #ccc; }
.degraded { fill: #d22; }
.mark { fill: #2a5a9a; }
.note { fill: #555; font-size: 11px; }
.degraded-name { color: #d22; font-weight: bold; }
)";

// Where each sweep stands on a line: its place among SWEEPS, 0 to 1.
class Across {
public:
  explicit Across(const std::vector<std::int64_t> &sweeps) : sweeps_(sweeps) {}
  [[nodiscard]] double at(std::int64_t sweep) const {
    const auto found = std::lower_bound(sweeps_.begin(), sweeps_.end(), sweep) -
                       sweeps_.begin();
    return sweeps_.size() < 2 ? 0.5
                              : static_cast<double>(found) /
                                    static_cast<double>(sweeps_.size() - 1);
  }

private:
  std::vector<std::int64_t> sweeps_;
};

std::string number(double value) {
  std::ostringstream out;
  out.precision(1);
  out << std::fixed << value;
  return out.str();
}

double highest(const std::vector<PartFigure> &figures) {
  double most = 0;
  for (const auto &figure : figures) {
    most = std::max(
        {most, figure.bandwidth.value_or(0), figure.held_to.value_or(0)});
  }
  return most > 0 ? most : 1;
}

// Draws FIGURES into a new svg of WIDTH x HEIGHT under PARENT, with a
// margin of PAD; large, it also draws what each degraded point was held to.
pugi::xml_node draw_line(pugi::xml_node parent,
                         const std::vector<PartFigure> &figures,
                         const Across &across, int width, int height, int pad) {
  auto svg = element(parent, "svg");
  svg.append_attribute("width") = width;
  svg.append_attribute("height") = height;
  const double top = highest(figures);
  const auto x_of = [&](std::int64_t sweep) {
    return pad + across.at(sweep) * (width - 2 * pad);
  };
  const auto y_of = [&](double bandwidth) {
    return height - pad - bandwidth / top * (height - 2 * pad);
  };
  std::string points;
  for (const auto &figure : figures) {
    if (figure.bandwidth) {
      points += number(x_of(figure.sweep)) + "," +
                number(y_of(*figure.bandwidth)) + " ";
    }
  }
  auto line = element(svg, "polyline", "line");
  line.append_attribute("points") = points.c_str();
  const bool large = pad > 4;
  for (const auto &figure : figures) {
    if (!figure.bandwidth || (!figure.held_to && !large)) {
      continue;
    }
    auto dot = element(svg, "circle", figure.held_to ? "degraded" : "mark");
    dot.append_attribute("cx") = number(x_of(figure.sweep)).c_str();
    dot.append_attribute("cy") = number(y_of(*figure.bandwidth)).c_str();
    dot.append_attribute("r") = large ? 3 : 2;
    element(dot, "title").text() =
        (figure.started + ": " + bandwidth_text(*figure.bandwidth)).c_str();
    if (large && figure.held_to) {
      auto held = element(svg, "line", "held");
      held.append_attribute("x1") = number(x_of(figure.sweep) - 6).c_str();
      held.append_attribute("x2") = number(x_of(figure.sweep) + 6).c_str();
      held.append_attribute("y1") = number(y_of(*figure.held_to)).c_str();
      held.append_attribute("y2") = number(y_of(*figure.held_to)).c_str();
    }
  }
  return svg;
}

pugi::xml_node start_page(pugi::xml_document &document,
                          const std::string &title) {
  document.append_child(pugi::node_doctype).set_value("html");
  auto html = document.append_child("html");
  html.append_attribute("lang") = "en";
  auto head = element(html, "head");
  element(head, "meta").append_attribute("charset") = "utf-8";
  element(head, "title").text() = title.c_str();
  element(head, "style").text() = style;
  auto body = element(html, "body");
  element(body, "h1").text() = title.c_str();
  return body;
}

std::string saved(const pugi::xml_document &document) {
  std::ostringstream out;
  document.save(out, "",
                pugi::format_raw | pugi::format_no_declaration |
                    pugi::format_no_empty_element_tags);
  return out.str() + "\n";
}

void row(pugi::xml_node table, const std::vector<std::string> &cells,
         const char *cell = "td") {
  auto line_row = element(table, "tr");
  for (const auto &text : cells) {
    element(line_row, cell).text() = text.c_str();
  }
}

} // namespace

std::string
sweeps_page(const std::vector<KeptSweep> &sweeps,
            const std::map<PartKey, std::vector<PartFigure>> &parts) {
  pugi::xml_document document;
  auto body =
      start_page(document, std::string(program_name) + " history: " +
                               std::to_string(sweeps.size()) + " sweeps");
  std::vector<std::int64_t> ids(sweeps.size());
  std::transform(sweeps.begin(), sweeps.end(), ids.begin(),
                 [](const KeptSweep &sweep) { return sweep.id; });
  const Across across(ids);
  if (!sweeps.empty()) {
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
    const bool degraded = !figures.empty() && figures.back().held_to;
    element(line_row, "td", degraded ? "degraded-name" : "").text() =
        part_title(part).c_str();
    draw_line(element(line_row, "td"), figures, across, 160, 22, 3);
    const auto &last = figures.back();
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
  return saved(document);
}

std::string part_page(const PartKey &part,
                      const std::vector<PartFigure> &figures) {
  pugi::xml_document document;
  auto body = start_page(document, std::string(program_name) +
                                       " history: " + part_title(part));
  std::vector<std::int64_t> ids(figures.size());
  std::transform(figures.begin(), figures.end(), ids.begin(),
                 [](const PartFigure &figure) { return figure.sweep; });
  constexpr int width = 720;
  constexpr int height = 260;
  constexpr int pad = 24;
  auto svg = draw_line(body, figures, Across(ids), width, height, pad);
  const double top = highest(figures);
  for (const double share : {0.0, 0.5, 1.0}) {
    const double level = height - pad - share * (height - 2 * pad);
    auto axis = element(svg, "line", "axis");
    axis.append_attribute("x1") = pad;
    axis.append_attribute("x2") = width - pad;
    axis.append_attribute("y1") = number(level).c_str();
    axis.append_attribute("y2") = number(level).c_str();
    auto label = element(svg, "text", "note");
    label.append_attribute("x") = pad + 2;
    label.append_attribute("y") = number(level - 3).c_str();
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
  return saved(document);
}

} // namespace sweep
