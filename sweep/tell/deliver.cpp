/*
 * Delivers a sweep's reports: the table goes whole to a descriptor, and each requested file gets
 * its text. A report that cannot be written becomes one line in the returned list, and the other
 * reports are still written. open_reports opens every file before the sweep, so an unwritable path
 * is refused up front; deliver later commits the text to each file. Metrics are written last
 * because the exit status they carry counts the reports already lost.
 */
#include "tell/deliver.h"

#include "given/diagnostics.h"
#include "given/text.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sstream>

namespace sweep {

// Loops because write may take fewer bytes than asked. EINTR is retried, and a write of zero bytes
// is reported as ENOSPC so the loop cannot spin.
std::string write_whole(int descriptor, const std::string &text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote =
        write(descriptor, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote <= 0) {
      return strerror(wrote < 0 ? errno : ENOSPC);
    }
    done += static_cast<std::size_t>(wrote);
  }
  return "";
}

namespace {

OutputFile output(const std::string &path) {
  // An empty path gives a default OutputFile, one that is not wanted, so deliver skips it.
  if (path.empty()) {
    return {};
  }
  try {
    return OutputFile(path);
  } catch (const OutputError &error) {
    // A path that cannot be opened is passed, as one line, to refuse.
    refuse(one_line(error.what()));
  }
}

} // namespace

ReportFiles open_reports(const Options &options) {
  ReportFiles files;
  files.json = output(options.json);
  files.junit = output(options.junit);
  files.html = output(options.html);
  files.metrics = output(options.metrics);
  return files;
}

std::string json_text(const Report &report) {
  return to_json(report).dump(2, ' ', false,
                              nlohmann::json::error_handler_t::replace) +
         "\n";
}

std::vector<std::string> deliver(const Report &report, ReportFiles &files,
                                 int table_fd, bool failed) {
  std::vector<std::string> lost;
  std::ostringstream table;
  write_table(table, report);
  const std::string why = write_whole(table_fd, table.str());
  if (!why.empty()) {
    lost.push_back("the table: cannot write standard output: " + why);
  }
  // Skips files not asked for. Any exception, whether from building the text or from committing
  // it, becomes a lost line instead of stopping the rest.
  const auto one = [&](OutputFile &file,
                       const std::function<std::string()> &text) {
    if (!file.wanted()) {
      return;
    }
    try {
      file.commit(text());
    } catch (const std::exception &error) {
      lost.emplace_back(error.what());
    }
  };
  one(files.json, [&] { return json_text(report); });
  one(files.junit, [&] { return to_junit(report); });
  one(files.html, [&] { return to_html(report); });
  // Runs after the other three so that lost.size() counts their failures; one lost JSON file, for
  // example, changes the status the metrics record.
  one(files.metrics, [&] {
    return to_metrics(report, exit_status(report, failed, lost.size()));
  });
  return lost;
}

} // namespace sweep
