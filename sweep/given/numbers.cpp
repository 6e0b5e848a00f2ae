/*
 * Helpers for the numbers other programs print and for the times the sweep writes: strict parsing
 * within a range, seconds as text, UTC timestamps, and steady-clock deadline arithmetic in double
 * seconds.
 */
#include "given/numbers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace sweep {

bool all_digits(std::string_view text) {
  return !text.empty() &&
         text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<double> printed_number(std::string_view text, double low,
                                     double high) {
  // The cap and the copy give strtod a NUL-terminated string, which the view alone need not be;
  // empty text or text over 40 characters is none.
  if (text.empty() || text.size() > 40) {
    return std::nullopt;
  }
  const std::string copy(text);
  char *end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  // strtod must consume all of the text, so "12x" is none, and nan or inf fail the isfinite test.
  if (end != copy.c_str() + copy.size() || !std::isfinite(value) ||
      value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

std::string seconds_text(double seconds, int places) {
  char text[48];
  if (places < 0) {
    (void)std::snprintf(text, sizeof text, "%g", seconds);
  } else {
    (void)std::snprintf(text, sizeof text, "%.*f", places, seconds);
  }
  return text;
}

std::string whole_seconds(double seconds) {
  // Rounds up: 2.1 gives "3", and 2.0 gives "2".
  return std::to_string(static_cast<long>(std::ceil(seconds)));
}

std::string utc_text(std::chrono::system_clock::time_point moment) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[32];
  // strftime returns 0 when the text cannot fit, which gives an empty string.
  return std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts) > 0
             ? text
             : "";
}

Clock::time_point after(Clock::time_point from, double seconds) {
  return from + std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(seconds));
}

double seconds_between(Clock::time_point from, Clock::time_point until) {
  return std::chrono::duration<double>(until - from).count();
}

double seconds_since(Clock::time_point from) {
  return seconds_between(from, Clock::now());
}

} // namespace sweep
