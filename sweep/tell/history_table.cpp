/*
 * Prints the history as fixed-width text: a line per sweep, or a line per sweep that measured one
 * part. It also builds the part titles, finding lists and then-texts that the pages reuse. Columns
 * are left-aligned with setw widths. A missing job id or verdict prints as a dash.
 */
#include "given/units.h"
#include "tell/history_view.h"

#include <iomanip>

namespace sweep {

namespace {

std::string or_dash(const std::string &text) {
  return text.empty() ? "-" : text;
}

} // namespace

std::string part_title(const PartKey &part) {
  return std::string(part_kind_name(part.kind)) + " " +
         part_name(part.kind, part.name, part.peer);
}

// Joins the findings with ", " in stored order; a sweep with none gives "nothing".
std::string found_text(const KeptSweep &sweep) {
  std::string found;
  for (const auto &one : sweep.found) {
    found += (found.empty() ? "" : ", ") + one;
  }
  return found.empty() ? "nothing" : found;
}

// A degraded state takes precedence over the verdict. With neither, the result is "-".
std::string then_text(const PartFigure &figure) {
  if (figure.held_to) {
    return "degraded (held to " + bandwidth_text(*figure.held_to) + ", since " +
           figure.since + ")";
  }
  return or_dash(figure.verdict);
}

void write_sweeps_table(std::ostream &out,
                        const std::vector<KeptSweep> &sweeps) {
  out << sweeps.size() << (sweeps.size() == 1 ? " sweep" : " sweeps")
      << " kept\n";
  // std::left stays set on the stream for the rows that follow, but setw applies only to the next
  // field, so each column sets its own width.
  out << std::left << std::setw(6) << "id" << std::setw(22) << "started"
      << std::setw(12) << "job" << std::setw(7) << "nodes" << std::setw(9)
      << "pairs" << std::setw(7) << "status"
      << "found\n";
  for (const auto &sweep : sweeps) {
    out << std::setw(6) << sweep.id << std::setw(22) << sweep.started
        << std::setw(12) << or_dash(sweep.job_id) << std::setw(7) << sweep.nodes
        << std::setw(9) << sweep.pairs << std::setw(7) << sweep.status
        << found_text(sweep) << "\n";
  }
}

void write_part_table(std::ostream &out, const PartKey &part,
                      const std::vector<PartFigure> &figures) {
  out << part_title(part) << ": " << figures.size()
      << (figures.size() == 1 ? " sweep" : " sweeps") << "\n";
  out << std::left << std::setw(6) << "sweep" << std::setw(22) << "started"
      << std::setw(14) << "bandwidth" << std::setw(11) << "latency"
      << "then\n";
  for (const auto &figure : figures) {
    out << std::setw(6) << figure.sweep << std::setw(22) << figure.started
        << std::setw(14)
        << (figure.bandwidth ? bandwidth_text(*figure.bandwidth) : "-")
        << std::setw(11)
        << (figure.latency_s ? latency_text(*figure.latency_s) : "-")
        << then_text(figure) << "\n";
  }
}

} // namespace sweep
