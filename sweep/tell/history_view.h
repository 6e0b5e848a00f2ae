// The history shown (exchange-sweep history DB): the sweeps kept, or a
// part's figures over them, as a table on standard output and as a page.
#pragma once

#include "given/history_read.h"

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace sweep {

// A line a sweep: when, where, how it ended, what it found.
void write_sweeps_table(std::ostream &out,
                        const std::vector<KeptSweep> &sweeps);
// A line a sweep that measured PART: its figures, and whether it was
// degraded then.
void write_part_table(std::ostream &out, const PartKey &part,
                      const std::vector<PartFigure> &figures);

// One self-contained page: the sweeps, and every node's and uplink's
// bandwidth over them as a small line of its own.
std::string
sweeps_page(const std::vector<KeptSweep> &sweeps,
            const std::map<PartKey, std::vector<PartFigure>> &parts);
// One self-contained page: PART's bandwidth over the sweeps, drawn large,
// and its table.
std::string part_page(const PartKey &part,
                      const std::vector<PartFigure> &figures);

// "node n5", "link n5-n6", "uplink leaf2".
std::string part_title(const PartKey &part);
// What a sweep found, "suspect_node n3, ...", or "nothing".
std::string found_text(const KeptSweep &sweep);
// A part then: "degraded (held to ..., since ...)", a link's verdict, or
// "-".
std::string then_text(const PartFigure &figure);

} // namespace sweep
