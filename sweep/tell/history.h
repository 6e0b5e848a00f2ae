// Keeping a sweep in the history (--history): one transaction, so that a
// sweep is kept whole or not at all, and two sweeps writing at once each
// wait their turn.
#pragma once

#include "decide/report.h"
#include "given/history.h"

namespace sweep {

// Writes REPORT, which ends with STATUS, into HISTORY: the sweep, each
// pair once with its final verdict and figures, each try of the pairs that
// took more than one, each node and uplink at its best pair, and what was
// found. Throws DatabaseError with why.
void keep_sweep(History &history, const Report &report, int status);

} // namespace sweep
