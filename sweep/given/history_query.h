// What `exchange-sweep history DB` is asked: the sweeps kept, or a node's,
// a link's or an uplink's figures over them; as a table, and as a page.
#pragma once

#include "given/diagnostics.h"
#include "given/history.h"

#include <cstddef>
#include <optional>
#include <string>

namespace sweep {

struct HistoryQuery {
  std::string database;
  std::optional<PartKey> part; // none: the sweeps, and every node's line
  std::size_t last = 30;       // sweeps, the latest
  std::string html;            // the page's file, when one is wanted
};

// The query, or what to print and the status to exit with: help (0), or
// one line on bad usage (2).
struct ParsedQuery {
  std::optional<HistoryQuery> query;
  ExitStatus status = ExitStatus::clear;
  std::string message;
};
// ARGV begins with the word "history".
ParsedQuery parse_history_query(int argc, const char *const *argv);

} // namespace sweep
