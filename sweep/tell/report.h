// Telling what the sweep found: the table on standard output, JSON, JUnit
// and the page. Each writer has a file of its own; they share what is here.
#pragma once

#include "decide/report.h"
#include "given/units.h"

// The JSON type's name only: its whole header, the heaviest of the sweep's
// compiling, goes to the files that build JSON.
#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace sweep {

std::string pair_name(const Pair &pair);
// The pair's reason: its last failure, and for a flaky pair the try that
// passed too.
std::string pair_reason(const PairRecord &record);
// The try whose seconds and status stand for the pair: its last that ran.
const Attempt *last_run(const PairRecord &record);
// "12 pairs: 10 passed, 1 failed, ..."
std::string summary_line(const Report &report);
// "fabric inside switches: 12 pairs, median latency 7.1 us, bandwidth
// 2300.0 MB/s; across ...", or empty when nothing was measured.
std::string fabric_line(const Report &report);
// "engine: auto, the mesh then a job a pair: 120 of 120 pairs reported in
// 8.2 s, 0 lines unreadable", or empty for a job a pair.
std::string engine_line(const Report &report);
// "alone: 5 candidates of the rounds, 4 measured, 1 slow, 1 left; 14 jobs
// in 31.2 s", or empty where nothing was measured alone.
std::string alone_line(const Report &report);
// Why the tree was not used, in one line; empty when it was, or when none
// was to be had.
std::string topology_note(const Report &report);

void write_table(std::ostream &out, const Report &report);
// The findings in one line: "suspect nodes: n3; suspect links: n1-n2", or
// "nothing is suspect".
std::string findings_line(const Report &report);
nlohmann::ordered_json to_json(const Report &report);
std::string to_junit(const Report &report);
// One page, self-contained: the node-by-node matrix of verdicts.
std::string to_html(const Report &report);
// Prometheus' text format, for node_exporter's textfile collector: when the
// sweep ran and how, and each node's and uplink's findings and figures.
// STATUS is the one the sweep ends with.
std::string to_metrics(const Report &report, int status);

// The JSON report's format: its number changes with any change a reader
// must know of.
constexpr int report_format = 3;
// The options the sweep ran with, as the command line names them.
nlohmann::ordered_json options_json(const Options &options);
// The parts held against their past: null without a history.
nlohmann::ordered_json degraded_json(const Report &report);
// "degraded: n7 (0.80 of its past, 800.0 MB/s against 1.0 GB/s, since
// ...)", or empty without a history.
std::string degraded_line(const Report &report);

} // namespace sweep
