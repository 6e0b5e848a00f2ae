// The table on standard output: a row for each pair, then what was found.
// Past a few hundred pairs only those that did not simply pass have a row,
// so that all pairs of a thousand nodes stay readable; the JSON has every
// pair.
#include "tell/report.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <iomanip>

namespace sweep {

namespace {

// Rows at most before the table lists only what did not pass.
constexpr std::size_t most_rows = 200;

// Writes one row per record under the header's columns: the pair, its final verdict, the tries
// counted and the seconds of its last try that ran (0.0 if none). Latency and bandwidth of its
// last figures follow when measured, then the reason.
void write_rows(std::ostream &out, const std::vector<const PairRecord *> &rows,
                std::size_t width, bool measured) {
  // The flags are restored at the end, so the alignment, fixed notation and precision set here do
  // not leak into later output.
  const std::ios::fmtflags flags = out.flags();
  for (const PairRecord *record : rows) {
    const Attempt *attempt = last_run(*record);
    out << std::left << std::setw(static_cast<int>(width))
        << pair_name(record->pair) << "  " << std::setw(19)
        << verdict_name(final_verdict(*record)) << std::right << std::setw(5)
        << record->attempts.size() << std::fixed << std::setprecision(1)
        << std::setw(9) << (attempt != nullptr ? attempt->seconds : 0.0);
    if (measured) {
      const Figures *figures = last_figures(*record);
      out << std::setw(12)
          << (figures != nullptr ? latency_text(figures->latency_s) : "-")
          << std::setw(15)
          << (figures != nullptr ? bandwidth_text(figures->bandwidth) : "-");
    }
    out << "  " << pair_reason(*record) << "\n";
  }
  out.flags(flags);
}

// ROWS, or past the most only those that did not pass; how many went.
std::size_t shown(std::vector<const PairRecord *> &rows, std::size_t total) {
  // Compares the total of all records, not this list's length. So with 250 records both lists lose
  // their passed rows, and with 200 or fewer neither does.
  if (total <= most_rows) {
    return 0;
  }
  // remove_if moves the kept rows forward; what lies from its result to the end is what was
  // dropped.
  const auto kept = std::remove_if(rows.begin(), rows.end(), [](auto *record) {
    return final_verdict(*record) == Verdict::passed;
  });
  const auto left = static_cast<std::size_t>(rows.end() - kept);
  rows.erase(kept, rows.end());
  return left;
}

template <typename List, typename Name>
void write_list(std::ostream &out, const char *what, const List &list,
                Name name) {
  out << what << ":";
  for (const auto &item : list) {
    out << " " << name(item);
  }
  // An empty list prints "what: none".
  out << (list.empty() ? " none\n" : "\n");
}

void write_drain(std::ostream &out, const DrainReport &drain) {
  if (drain.mode == DrainMode::off) {
    return;
  }
  const bool dry = drain.mode == DrainMode::dry_run;
  // A dry run says "would drain" for each node it picked.
  for (const auto &node : drain.drained) {
    out << (dry ? "would drain " : "drained ") << node.node << ": "
        << node.reason << "\n";
  }
  for (const auto &node : drain.left_alone) {
    out << "left alone " << node.node << " (" << node.reason << ")\n";
  }
  // A reason for draining none comes first; failing that, an empty drained list says there was no
  // suspect node.
  if (!drain.none_because.empty()) {
    out << (dry ? "would drain" : "drained") << " none: " << drain.none_because
        << "\n";
  } else if (drain.drained.empty()) {
    out << (dry ? "would drain" : "drained") << " none: no suspect node\n";
  }
}

void write_head(std::ostream &out, std::size_t width, bool measured) {
  out << std::left << std::setw(static_cast<int>(width)) << "PAIR"
      << "  " << std::setw(19) << "RESULT" << std::right << std::setw(5)
      << "TRIES" << std::setw(9) << "SECONDS";
  if (measured) {
    out << std::setw(12) << "LATENCY" << std::setw(15) << "BANDWIDTH";
  }
  // The stream is left left-aligned for the rows that follow.
  out << "  REASON\n" << std::left;
}

// The lines under the summary that say how the sweep went: its fabric,
// its engine, an interruption, its topology.
void write_how(std::ostream &out, const Report &report) {
  // Empty lines are skipped, so a job-a-pair engine or no alone run adds nothing.
  for (const std::string &line :
       {fabric_line(report), engine_line(report), alone_line(report)}) {
    if (!line.empty()) {
      out << line << "\n";
    }
  }
  // The signal is named only when one was recorded; sigabbrev_np gives its name without "SIG",
  // e.g. "INT".
  if (!report.complete) {
    out << "incomplete: interrupted"
        << (report.signal != 0
                ? std::string(" by SIG") + sigabbrev_np(report.signal)
                : std::string())
        << "; pairs cut short or never run are not-run, nothing was "
           "confirmed, and so nothing is named\n";
  }
  const std::string note = topology_note(report);
  if (!note.empty()) {
    out << note << "\n";
  }
}

// What was found, after the summary: suspects, drains, slow and degraded
// parts.
void write_findings(std::ostream &out, const Report &report) {
  const Findings &found = report.findings;
  const auto same = [](const std::string &node) { return node; };
  // A global fault names no node or link and also suppresses the uplink, switch and slow lists
  // below.
  if (found.global_fault) {
    out << "global fault: " << *found.global_fault << "\n"
        << "no node or link is named\n";
  } else {
    write_list(out, "suspect nodes", found.suspect_nodes, same);
    write_list(out, "suspect links", found.suspect_links, pair_name);
    write_list(out, "undetermined", found.undetermined, same);
  }
  write_drain(out, report.drain);
  for (const auto &step : report.stuck_steps) {
    out << "step that would not go: " << step << "\n";
  }
  // Uplinks and switches only when a switch tree was read.
  if (!report.topology.empty() && !found.global_fault) {
    write_list(out, "suspect uplinks", found.suspect_uplinks, same);
    write_list(out, "suspect switches", found.suspect_switches, same);
  }
  if (report.measured && !found.global_fault) {
    // Slow everywhere is told in place of the slow lists.
    if (found.slow_everywhere) {
      out << "slow everywhere: " << *found.slow_everywhere << "\n";
    } else {
      write_list(out, "slow nodes", found.slow_nodes, same);
      write_list(out, "slow links", found.slow_links, pair_name);
      if (!report.topology.empty()) {
        write_list(out, "slow uplinks", found.slow_uplinks, same);
      }
    }
  }
  const std::string degraded = degraded_line(report);
  if (!degraded.empty()) {
    out << degraded << "\n";
  }
}

} // namespace

void write_table(std::ostream &out, const Report &report) {
  // width starts at 4 for the "PAIR" header and grows to the longest pair name, so every row lines
  // up.
  std::size_t width = 4;
  std::vector<const PairRecord *> pattern;
  std::vector<const PairRecord *> confirmations;
  for (const auto &record : report.records) {
    width = std::max(width, pair_name(record.pair).size());
    // Confirmation pairs get their own block after the pattern rows.
    if (record.confirmation) {
      confirmations.push_back(&record);
    } else {
      pattern.push_back(&record);
    }
  }
  write_head(out, width, report.measured);
  const std::size_t total = report.records.size();
  // hidden sums the passed rows dropped from both lists; the note below tells how many.
  const std::size_t hidden =
      shown(pattern, total) + shown(confirmations, total);
  write_rows(out, pattern, width, report.measured);
  if (!confirmations.empty()) {
    out << "confirmation pairs, each a failing node with a known-good "
           "partner:\n";
    write_rows(out, confirmations, width, report.measured);
  }
  if (hidden > 0) {
    out << hidden
        << " more pairs passed, not listed (the JSON has every "
           "pair)\n";
  }
  // A blank line, then the summary, how the sweep went and what was found.
  out << "\n" << summary_line(report) << "\n";
  write_how(out, report);
  write_findings(out, report);
}

} // namespace sweep
