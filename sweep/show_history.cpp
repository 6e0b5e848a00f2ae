/*
 * Shows the kept sweeps, or one part's figures across them, as a text table on standard output
 * and, when a page file is named, as a page. All reading and drawing happens first, inside one try
 * block. A history that cannot be read, or a page file that cannot be opened, ends with the usage
 * status before anything is printed. Only after that are the table and the page written, and a
 * failure of either is named and ends with report_lost.
 */
#include "show_history.h"

#include "given/text.h"
#include "tell/deliver.h"
#include "tell/history_view.h"
#include "tell/output.h"

#include <unistd.h>

#include <sstream>

namespace sweep {

int show_history(const HistoryQuery &query) {
  OutputFile page;
  std::ostringstream table;
  std::string drawn;
  try {
    // Checked writable first, as a sweep checks its reports.
    if (!query.html.empty()) {
      // The page file is opened before the history is read, so a page that cannot be made fails
      // early, with nothing read or printed.
      page = OutputFile(query.html);
    }
    HistoryReader history(query.database);
    if (query.part) {
      const auto figures = history.figures(*query.part, query.last);
      write_part_table(table, *query.part, figures);
      drawn = part_page(*query.part, figures);
    } else {
      const auto sweeps = history.sweeps(query.last);
      write_sweeps_table(table, sweeps);
      // The sweeps page, and its every_part query, are built only when a page was asked for. The
      // part branch draws its page either way.
      if (page.wanted()) {
        drawn = sweeps_page(sweeps, history.every_part(query.last));
      }
    }
  } catch (const DatabaseError &error) {
    complain("cannot read the history " + query.database + ": " +
             one_line(error.what()));
    return static_cast<int>(ExitStatus::usage);
  } catch (const OutputError &error) {
    complain(one_line(error.what()));
    return static_cast<int>(ExitStatus::usage);
  }
  // The page is written even where the table could not be.
  int status = static_cast<int>(ExitStatus::clear);
  // A failed table write does not stop the page: each failure is complained of on its own, and
  // either sets report_lost.
  const std::string why = write_whole(STDOUT_FILENO, table.str());
  if (!why.empty()) {
    complain("report lost: the table: cannot write standard output: " + why);
    status = static_cast<int>(ExitStatus::report_lost);
  }
  if (page.wanted()) {
    try {
      page.commit(drawn);
    } catch (const OutputError &error) {
      complain("report lost: " + one_line(error.what()));
      status = static_cast<int>(ExitStatus::report_lost);
    }
  }
  return status;
}

} // namespace sweep
