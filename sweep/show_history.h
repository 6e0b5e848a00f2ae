// exchange-sweep history DB: the story of showing the sweeps kept, beside
// main.cpp's of a sweep. It reads the history (given/), and tells it as a
// table and a page (tell/); it launches nothing.
#pragma once

#include "given/history_query.h"

namespace sweep {

// Reads the history, prints the table, writes the page; the status to
// exit with: 0, 2 where the history cannot be read or the page's file
// cannot be made, 4 where the table or the page could not be written,
// each with why in one line.
int show_history(const HistoryQuery &query);

} // namespace sweep
