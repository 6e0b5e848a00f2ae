// Numbers and durations as the sweep reads and writes them: digits checked
// before they are trusted, durations in the words each tool takes.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace sweep {

// Whether TEXT is one or more decimal digits, and nothing else.
bool all_digits(std::string_view text);

// A number a program printed, whole and finite, within [LOW, HIGH]; none
// otherwise.
std::optional<double> printed_number(std::string_view text, double low,
                                     double high);

// SECONDS with PLACES decimals ("1.250"), or as short as it goes ("1.25")
// when PLACES is negative.
std::string seconds_text(double seconds, int places = -1);
// SECONDS rounded up to a whole second, as launchers count their bounds.
std::string whole_seconds(double seconds);

// A moment on the wall clock as RFC 3339 in UTC, "2026-12-13T00:46:08Z".
std::string utc_text(std::chrono::system_clock::time_point moment);

// The sweep's clock, and the arithmetic of its deadlines.
using Clock = std::chrono::steady_clock;
Clock::time_point after(Clock::time_point from, double seconds);
double seconds_between(Clock::time_point from, Clock::time_point until);
double seconds_since(Clock::time_point from);

} // namespace sweep
