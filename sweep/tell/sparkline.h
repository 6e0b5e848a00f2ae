// A part's bandwidth over sweeps as a line: small beside its name (the
// history's page, the sweep's page with --history), or large on a part's
// own page, each point marked and what a degraded one was held to drawn.
#pragma once

#include "given/history_read.h"

#include <pugixml.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace sweep {

struct LineSize {
  int width = 160;
  int height = 22;
  int pad = 3; // past 4: large
};

// Draws FIGURES into a new svg under PARENT, each at its place among
// PLACES (the sweeps' ids, ascending), from 0 to their highest; a point
// where the part was degraded in red.
pugi::xml_node draw_line(pugi::xml_node parent,
                         const std::vector<PartFigure> &figures,
                         const std::vector<std::int64_t> &places,
                         LineSize size);
// The highest figure of FIGURES, what it was held to included; 1 if none.
double highest(const std::vector<PartFigure> &figures);
// A coordinate as an svg writes it: "12.5".
std::string svg_number(double value);
// The style of a line's parts, for a page's style sheet.
extern const char *const line_style;

} // namespace sweep
