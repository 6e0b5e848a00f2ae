/*
 * Runs a helper through a Watch and polls it every tenth of a second. It kills the helper's whole
 * process group once it outlives SECONDS, then reads its streams for up to streams_after_end past
 * its end before closing them. It returns the status and the kept bytes of both streams.
 */
#include "act/capture.h"

#include "act/signals.h"
#include "act/watch.h"
#include "decide/budget.h"

#include <csignal>

namespace sweep {

Captured capture(const std::vector<std::string> &argv, double seconds,
                 Keep keep, const std::vector<std::string> &added) {
  Watch watch;
  std::string error;
  int code = 0;
  const Environment environment(added, {});
  const std::size_t index =
      watch.start(argv, environment, error, code,
                  keep == Keep::all ? all_bytes : kept_bytes);
  if (index == Watch::none) {
    // A helper that cannot start gives status -1, with the reason as its error output and complete
    // left true.
    return {-1, "", error, true};
  }
  const Process &process = watch[index];
  bool killed = false;
  // The loop ends only when the process has been reaped and both stream descriptors are closed (fd
  // below 0), or when the streams are cut off below.
  while (!process.ended || process.out.fd >= 0 || process.err.fd >= 0) {
    const double elapsed = seconds_since(process.start);
    // The killed flag makes SIGKILL go to the group once only, however many more passes the loop
    // makes.
    if (!process.ended && elapsed > seconds && !killed) {
      signal_group(process.pid, SIGKILL);
      killed = true;
    }
    if (process.ended && elapsed > process.ended_after + streams_after_end) {
      watch.close_streams(index);
      break;
    }
    watch.wait(0.1);
  }
  // Complete only when neither stream dropped a byte past its limit.
  return {process.status, process.out.kept, process.err.kept,
          process.out.dropped == 0 && process.err.dropped == 0};
}

} // namespace sweep
