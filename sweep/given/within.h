// The check of an option's number.
#pragma once

#include <CLI/CLI.hpp>

namespace sweep {

// A number within [LOW, HIGH] (LOW itself excluded when OPEN), whole when
// WHOLE; the message names the range, so that no number can overflow what
// is computed from it.
CLI::Validator within(double low, double high, bool whole, bool open = false);

} // namespace sweep
