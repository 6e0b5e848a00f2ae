/*
 * Draws a part's bandwidth across sweeps as an inline SVG. A point's x comes from the rank of its
 * sweep id among the given places. Its y runs from zero up to highest's value, which counts
 * held-to values too. svg_number writes every coordinate with one decimal.
 */
#include "tell/sparkline.h"

#include "given/units.h"
#include "tell/page.h"

#include <algorithm>
#include <sstream>

namespace sweep {

const char *const line_style = R"(
.line { stroke: #2a5a9a; stroke-width: 1.5; fill: none; }
.held { stroke: #888; stroke-dasharray: 4 3; }
.degraded { fill: #d22; }
.mark { fill: #2a5a9a; }
)";

std::string svg_number(double value) {
  std::ostringstream out;
  // One fixed decimal: 12.54 becomes "12.5".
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
  // 1 when nothing is positive, so y_of never divides by zero.
  return most > 0 ? most : 1;
}

pugi::xml_node draw_line(pugi::xml_node parent,
                         const std::vector<PartFigure> &figures,
                         const std::vector<std::int64_t> &places,
                         LineSize size) {
  auto svg = element(parent, "svg");
  svg.append_attribute("width") = size.width;
  svg.append_attribute("height") = size.height;
  const double top = highest(figures);
  const auto x_of = [&](std::int64_t sweep) {
    // x is the sweep's index among the ascending places, spread over the padded width. With width
    // 160, pad 3 and five places, the third sits at 3 + 0.5 * 154 = 80. Fewer than two places
    // centre it.
    const auto index =
        std::lower_bound(places.begin(), places.end(), sweep) - places.begin();
    const double along = places.size() < 2
                             ? 0.5
                             : static_cast<double>(index) /
                                   static_cast<double>(places.size() - 1);
    return size.pad + along * (size.width - 2 * size.pad);
  };
  const auto y_of = [&](double bandwidth) {
    // Higher bandwidth sits nearer the top: the highest value lands at pad, zero at height minus
    // pad.
    return size.height - size.pad -
           bandwidth / top * (size.height - 2 * size.pad);
  };
  std::string points;
  for (const auto &figure : figures) {
    // A figure without bandwidth leaves no point on the line.
    if (figure.bandwidth) {
      points += svg_number(x_of(figure.sweep)) + "," +
                svg_number(y_of(*figure.bandwidth)) + " ";
    }
  }
  element(svg, "polyline", "line").append_attribute("points") = points.c_str();
  // Small lines mark only degraded points. Large ones mark every point and draw a dashed tick 12
  // units wide at what a degraded point was held to.
  const bool large = size.pad > 4;
  for (const auto &figure : figures) {
    if (!figure.bandwidth || (!figure.held_to && !large)) {
      continue;
    }
    auto dot = element(svg, "circle", figure.held_to ? "degraded" : "mark");
    dot.append_attribute("cx") = svg_number(x_of(figure.sweep)).c_str();
    dot.append_attribute("cy") = svg_number(y_of(*figure.bandwidth)).c_str();
    dot.append_attribute("r") = large ? 3 : 2;
    element(dot, "title").text() =
        (figure.started + ": " + bandwidth_text(*figure.bandwidth)).c_str();
    if (large && figure.held_to) {
      auto held = element(svg, "line", "held");
      held.append_attribute("x1") = svg_number(x_of(figure.sweep) - 6).c_str();
      held.append_attribute("x2") = svg_number(x_of(figure.sweep) + 6).c_str();
      held.append_attribute("y1") = svg_number(y_of(*figure.held_to)).c_str();
      held.append_attribute("y2") = svg_number(y_of(*figure.held_to)).c_str();
    }
  }
  return svg;
}

} // namespace sweep
