/*
 * Measures the sweep's own cost since a start time: wall time, user plus system CPU time of this
 * process, peak resident memory, and descriptors as those counted before the first round plus the
 * peak of pipes opened.
 */
#include "act/usage.h"

#include "act/spawn.h"

#include <sys/resource.h>

namespace sweep {

Usage usage_since(Clock::time_point start, std::size_t descriptors) {
  Usage usage;
  usage.wall_seconds = seconds_since(start);
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  // Seconds and microseconds are summed separately, then joined; for example 1 s 600000 µs plus 2
  // s 700000 µs gives 3 + 1.3 = 4.3 seconds.
  usage.cpu_seconds =
      static_cast<double>(self.ru_utime.tv_sec + self.ru_stime.tv_sec) +
      static_cast<double>(self.ru_utime.tv_usec + self.ru_stime.tv_usec) / 1e6;
  usage.max_rss_kib = self.ru_maxrss; // NOLINT: glibc's rusage holds unions
  usage.max_descriptors = descriptors + peak_pipes();
  return usage;
}

} // namespace sweep
