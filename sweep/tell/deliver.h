// Writing every report, each on its own: the table on standard output and
// the JSON, JUnit, page and metrics files. One that cannot be written (a
// missing folder, a full disk, a closed standard output) is named with why, and
// the others are still written.
#pragma once

#include "tell/output.h"
#include "tell/report.h"

#include <ostream>
#include <string>
#include <vector>

namespace sweep {

struct ReportFiles {
  OutputFile json;
  OutputFile junit;
  OutputFile html;
  OutputFile metrics;
};
// The files OPTIONS asks for, each checked to be writable now; throws
// Refusal for the first that is not.
ReportFiles open_reports(const Options &options);

// Writes them all, the metrics last, with the status the sweep ends with
// (FAILED: the sweep itself failed); returns one line for each report that
// was lost.
std::vector<std::string> deliver(const Report &report, ReportFiles &files,
                                 int table_fd, bool failed = false);

// TEXT to DESCRIPTOR whole; the error, or empty.
std::string write_whole(int descriptor, const std::string &text);

// The JSON as the file holds it.
std::string json_text(const Report &report);

} // namespace sweep
