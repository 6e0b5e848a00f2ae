/*
 * Writes one finished sweep into the history database: the sweep's row, then its pairs with their
 * tries, its nodes and uplinks, and its findings. All of it runs inside a single BEGIN IMMEDIATE
 * transaction, which is committed or rolled back as one unit. keep_sweep first indexes the
 * degraded parts by key, so that pair and part rows can record what each was held to. Names become
 * ids through history.name_id once load_names has run. A DatabaseError at any step rolls back and
 * is rethrown.
 */
#include "tell/history.h"

#include "decide/parts.h"
#include "given/numbers.h"
#include "tell/report.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

namespace sweep {

namespace {

using Held = std::map<PartKey, const Degraded *>;

// Figures of zero or less are passed as nullopt rather than 0, so an unmeasured figure is not
// stored as zero.
std::optional<double> figure_or_none(double value) {
  return value > 0 ? std::optional<double>(value) : std::nullopt;
}

std::int64_t add_sweep(History &history, const Report &report, int status) {
  auto row = history.database().prepare(
      "INSERT INTO sweeps (format, started, ended, job_id, host, options, "
      "status, nodes, pairs, measured) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  row.bind(1, std::int64_t{report_format})
      .bind(2, utc_text(report.occasion.started))
      .bind(3, utc_text(report.occasion.ended))
      .bind(5, report.occasion.host)
      .bind(6, options_json(report.options).dump())
      .bind(7, std::int64_t{status})
      .bind(8, static_cast<std::int64_t>(report.nodes))
      .bind(9, static_cast<std::int64_t>(report.records.size()))
      .bind(10, std::int64_t{report.measured ? 1 : 0});
  // An empty job id is not bound at all, rather than stored as an empty string.
  if (!report.occasion.job_id.empty()) {
    row.bind(4, report.occasion.job_id);
  }
  row.run();
  // The new row's id keys every pair, part and finding row of this sweep.
  return history.database().last_row();
}

// Binds what a degraded part was held to, and since when, at INDEX.
void bind_held(Statement &row, int index, const Degraded *held) {
  // A part that was not degraded leaves both of its columns unbound.
  if (held != nullptr) {
    row.bind(index, std::optional<double>(held->held_to))
        .bind(index + 1, held->since);
  }
}

void add_pairs(History &history, std::int64_t sweep, const Report &report,
               const Held &held) {
  auto pair_row = history.database().prepare(
      "INSERT OR IGNORE INTO pairs VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  auto try_row = history.database().prepare(
      "INSERT OR IGNORE INTO tries VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  for (const auto &record : report.records) {
    std::int64_t first = history.name_id(record.pair.first);
    std::int64_t second = history.name_id(record.pair.second);
    // Ids are ordered so that a pair is stored the same way whichever node came first; ids 7 and
    // 3, for example, become (3, 7).
    if (second < first) {
      std::swap(first, second);
    }
    const Figures *figures = last_figures(record);
    pair_row.bind(1, sweep).bind(2, first).bind(3, second);
    pair_row.bind(4, verdict_name(final_verdict(record)))
        .bind(5, static_cast<std::int64_t>(record.attempts.size()));
    if (figures != nullptr) {
      pair_row.bind(6, figure_or_none(figures->latency_s))
          .bind(7, figure_or_none(figures->bandwidth));
    }
    // The degraded lookup uses the node names through link_key, against keys built from each
    // degraded part's name and peer.
    const auto found =
        held.find(link_key(record.pair.first, record.pair.second));
    bind_held(pair_row, 8, found != held.end() ? found->second : nullptr);
    pair_row.run();
    if (record.attempts.size() < 2) {
      continue; // one try: the pair's row says it all
    }
    std::int64_t number = 0;
    for (const auto &attempt : record.attempts) {
      // Tries are numbered from 1, in attempt order.
      try_row.bind(1, sweep).bind(2, first).bind(3, second).bind(4, ++number);
      try_row.bind(5, verdict_name(attempt.verdict))
          .bind(6, std::int64_t{attempt.alone.empty() ? 0 : 1})
          .bind(7, std::optional<double>(attempt.seconds))
          .bind(8, attempt.reason);
      if (attempt.figures) {
        try_row.bind(9, figure_or_none(attempt.figures->latency_s))
            .bind(10, figure_or_none(attempt.figures->bandwidth));
      }
      try_row.run();
    }
  }
}

void add_parts(History &history, std::int64_t sweep, const Report &report,
               const Held &held) {
  auto row = history.database().prepare(
      "INSERT INTO parts VALUES (?, ?, ?, ?, ?, ?, ?)");
  // part_figures groups the records' figures by node and uplink using the topology; each part is
  // stored at the best_of its group.
  const PartFigures parts = part_figures(report.records, report.topology);
  const auto add = [&](PartKind kind, const auto &all) {
    for (const auto &[name, figures] : all) {
      const Figures best = best_of(figures);
      row.bind(1, sweep)
          .bind(2, static_cast<std::int64_t>(kind))
          .bind(3, history.name_id(name))
          .bind(4, figure_or_none(best.latency_s))
          .bind(5, figure_or_none(best.bandwidth));
      // A node or uplink matches only a degraded entry whose peer is empty.
      const auto found = held.find({kind, name, ""});
      bind_held(row, 6, found != held.end() ? found->second : nullptr);
      row.run();
    }
  };
  add(PartKind::node, parts.nodes);
  add(PartKind::uplink, parts.uplinks);
}

void add_findings(History &history, std::int64_t sweep, const Report &report) {
  auto row =
      history.database().prepare("INSERT INTO findings VALUES (?, ?, ?)");
  const auto add = [&](const std::string &finding, const std::string &part) {
    row.bind(1, sweep).bind(2, finding).bind(3, part).run();
  };
  const Findings &found = report.findings;
  // each handles lists of names; each_link handles lists of pairs, written as one name through
  // pair_name.
  const auto each = [&](const std::string &finding, const auto &names) {
    for (const auto &name : names) {
      add(finding, name);
    }
  };
  const auto each_link = [&](const std::string &finding,
                             const std::vector<Pair> &links) {
    for (const auto &link : links) {
      add(finding, pair_name(link));
    }
  };
  each("suspect_node", found.suspect_nodes);
  each_link("suspect_link", found.suspect_links);
  each("suspect_uplink", found.suspect_uplinks);
  each("suspect_switch", found.suspect_switches);
  each("undetermined", found.undetermined);
  each("slow_node", found.slow_nodes);
  each_link("slow_link", found.slow_links);
  each("slow_uplink", found.slow_uplinks);
  if (found.global_fault) {
    add("global_fault", *found.global_fault);
  }
  // Each degraded part is stored as a finding named degraded_ plus its kind. With no degraded
  // list, none are added.
  for (const auto &part : report.degraded.value_or(std::vector<Degraded>{})) {
    add(std::string("degraded_") + part_kind_name(part.kind),
        part_name(part.kind, part.name, part.peer));
  }
}

} // namespace

void keep_sweep(History &history, const Report &report, int status) {
  // The map keeps pointers into report.degraded, which stay valid for the whole call because the
  // report is const and not changed.
  Held held;
  if (report.degraded) {
    for (const auto &part : *report.degraded) {
      held[{part.kind, part.name, part.peer}] = &part;
    }
  }
  Database &database = history.database();
  // BEGIN IMMEDIATE takes the write lock at the start, rather than at the first insert, so a sweep
  // that is already writing holds it until COMMIT or rollback.
  database.run("BEGIN IMMEDIATE");
  try {
    // Names are loaded inside the transaction, so the ids name_id hands out match the database as
    // it stands under the lock.
    history.load_names();
    const std::int64_t sweep = add_sweep(history, report, status);
    add_pairs(history, sweep, report, held);
    add_parts(history, sweep, report, held);
    add_findings(history, sweep, report);
    database.run("COMMIT");
  } catch (const DatabaseError &) {
    // Rolls back before rethrowing, so a failed sweep leaves no partial rows.
    database.roll_back();
    throw;
  }
}

} // namespace sweep
