/*
 * Reads a history without writing to it. The constructor opens the file read-only and refuses it
 * unless it is this program's and at the current schema. Each query takes the latest LAST sweeps
 * as every id from first_of_last onward. sweeps lists those sweeps with their findings, figures
 * gives one part's row per sweep, and every_part groups the node and uplink rows by part.
 */
#include "given/history_read.h"

namespace sweep {

namespace {

// The figures of a row whose columns from FIRST are started, latency,
// bandwidth, held_to, since.
PartFigure figure_of(const Statement &row, int first) {
  PartFigure figure;
  figure.sweep = row.integer(first);
  figure.started = row.text(first + 1);
  figure.latency_s = kept_figure(row.real(first + 2));
  figure.bandwidth = kept_figure(row.real(first + 3));
  figure.held_to = kept_figure(row.real(first + 4));
  // The since text is read only when held_to was kept, so a part that was not degraded has an
  // empty since.
  figure.since = figure.held_to ? row.text(first + 5) : "";
  return figure;
}

} // namespace

HistoryReader::HistoryReader(const std::string &path)
    : database_(path, Access::read) {
  // A writer's lock is waited for up to a minute; nothing here changes the journal mode or the
  // schema.
  database_.number("PRAGMA busy_timeout = 60000");
  check_ours(database_);
  const std::int64_t version = database_.number("PRAGMA user_version");
  // A version of 0 means an empty file or one never migrated; check_ours has already refused
  // another program's file.
  if (version == 0) {
    throw DatabaseError("no sweep is kept in it");
  }
  // An older schema gets the hint to run a sweep with --history; a newer one gets no hint.
  if (version != history_schema) {
    throw DatabaseError("schema " + std::to_string(version) +
                        "; this exchange-sweep reads " +
                        std::to_string(history_schema) +
                        (version < history_schema
                             ? " (a sweep with --history brings it up to date)"
                             : ""));
  }
}

std::int64_t HistoryReader::first_of_last(std::size_t last) {
  auto first = database_.prepare(
      "SELECT min(id) FROM (SELECT id FROM sweeps ORDER BY id DESC LIMIT ?)");
  first.bind(1, static_cast<std::int64_t>(last));
  return first.next() ? first.integer(0) : 0;
}

std::vector<KeptSweep> HistoryReader::sweeps(std::size_t last) {
  std::vector<KeptSweep> kept;
  auto rows = database_.prepare(
      "SELECT id, started, ended, coalesce(job_id, ''), host, status, nodes, "
      "pairs, measured FROM sweeps WHERE id >= ? ORDER BY id");
  rows.bind(1, first_of_last(last));
  // Prepared once and bound again for each sweep; next resets it after its last row, so the next
  // bind starts fresh.
  auto found = database_.prepare(
      "SELECT finding || ' ' || part FROM findings WHERE sweep = ? "
      "ORDER BY rowid");
  while (rows.next()) {
    KeptSweep sweep;
    sweep.id = rows.integer(0);
    sweep.started = rows.text(1);
    sweep.ended = rows.text(2);
    sweep.job_id = rows.text(3);
    sweep.host = rows.text(4);
    sweep.status = static_cast<int>(rows.integer(5));
    sweep.nodes = rows.integer(6);
    sweep.pairs = rows.integer(7);
    sweep.measured = rows.integer(8) != 0;
    found.bind(1, sweep.id);
    while (found.next()) {
      sweep.found.push_back(found.text(0));
    }
    kept.push_back(std::move(sweep));
  }
  return kept;
}

std::vector<PartFigure> HistoryReader::figures(const PartKey &part,
                                               std::size_t last) {
  std::vector<PartFigure> figures;
  const std::int64_t first = first_of_last(last);
  // A link is looked up by its names, with a and b in either order, so a pair stored either way
  // round is found.
  if (part.kind == PartKind::link) {
    auto rows = database_.prepare(
        "SELECT s.id, s.started, p.latency_s, p.bandwidth, p.held_to, "
        "p.since, p.verdict FROM pairs p JOIN sweeps s ON s.id = p.sweep "
        "JOIN names a ON a.id = p.a JOIN names b ON b.id = p.b "
        "WHERE s.id >= ? AND ((a.name = ? AND b.name = ?) OR "
        "(a.name = ? AND b.name = ?)) ORDER BY s.id");
    // The two names go into parameters 2 and 3, then reversed into 4 and 5.
    rows.bind(1, first).bind(2, part.name).bind(3, part.peer);
    rows.bind(4, part.peer).bind(5, part.name);
    while (rows.next()) {
      figures.push_back(figure_of(rows, 0));
      figures.back().verdict = rows.text(6);
    }
    return figures;
  }
  auto rows = database_.prepare(
      "SELECT s.id, s.started, t.latency_s, t.bandwidth, t.held_to, t.since "
      "FROM parts t JOIN sweeps s ON s.id = t.sweep JOIN names n ON "
      "n.id = t.name WHERE s.id >= ? AND t.kind = ? AND n.name = ? "
      "ORDER BY s.id");
  // The kind is matched by its enumerator's value, as it is stored.
  rows.bind(1, first).bind(2, static_cast<std::int64_t>(part.kind));
  rows.bind(3, part.name);
  while (rows.next()) {
    figures.push_back(figure_of(rows, 0));
  }
  return figures;
}

std::map<PartKey, std::vector<PartFigure>>
HistoryReader::every_part(std::size_t last) {
  std::map<PartKey, std::vector<PartFigure>> parts;
  auto rows = database_.prepare(
      "SELECT t.kind, n.name, s.id, s.started, t.latency_s, t.bandwidth, "
      "t.held_to, t.since FROM parts t JOIN sweeps s ON s.id = t.sweep "
      "JOIN names n ON n.id = t.name WHERE s.id >= ? ORDER BY s.id");
  rows.bind(1, first_of_last(last));
  while (rows.next()) {
    // Any kind other than uplink reads back as a node.
    const auto kind = rows.integer(0) == static_cast<int>(PartKind::uplink)
                          ? PartKind::uplink
                          : PartKind::node;
    // The figure's columns start at 2 here. ORDER BY s.id keeps each part's list oldest first.
    parts[{kind, rows.text(1), ""}].push_back(figure_of(rows, 2));
  }
  return parts;
}

} // namespace sweep
