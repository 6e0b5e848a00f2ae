// What the sweep itself has cost so far: its own time, memory and
// descriptors, not its jobs'.
#pragma once

#include "decide/report.h"
#include "given/numbers.h"

#include <cstddef>

namespace sweep {

// Since START, with DESCRIPTORS open before the first round.
Usage usage_since(Clock::time_point start, std::size_t descriptors);

} // namespace sweep
