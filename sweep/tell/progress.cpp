/*
 * Formats the sweep's progress lines and writes them to one descriptor. round_line and
 * headway_line only build text. ProgressLine throttles headway updates by the time since its last
 * write and redraws them in place on a terminal. It also clears that in-place line before a
 * round's line, so the two never share a row.
 */
#include "tell/progress.h"

#include "given/numbers.h"

#include <unistd.h>

namespace sweep {

namespace {

// How often the line is written: on a terminal twice a second, in a
// batch job's output once a minute.
constexpr double on_terminal = 0.5;
constexpr double in_batch = 60;

} // namespace

std::string round_line(int number, const char *kind, const Round &round,
                       const std::vector<Attempt> &tries) {
  // Each attempt adds to at most one count; passed and any other verdict add to none.
  int failed = 0;
  int hung = 0;
  int cut = 0;
  int slow = 0;
  for (const auto &attempt : tries) {
    slow += attempt.verdict == Verdict::slow ? 1 : 0;
    failed += attempt.verdict == Verdict::failed ? 1 : 0;
    hung += attempt.verdict == Verdict::exchanged_then_hung ? 1 : 0;
    cut += attempt.verdict == Verdict::not_run ? 1 : 0;
  }
  // A round of one takes the singular, "1 pair, "; three give "3 pairs, ".
  std::string line = "round " + std::to_string(number) + " (" + kind +
                     "): " + std::to_string(round.size()) +
                     (round.size() == 1 ? " pair, " : " pairs, ") +
                     std::to_string(failed) + " failed";
  if (hung > 0) {
    line += ", " + std::to_string(hung) + " exchanged then hung";
  }
  if (slow > 0) {
    line += ", " + std::to_string(slow) + " slow";
  }
  if (cut > 0) {
    line += ", " + std::to_string(cut) + " cut short";
  }
  return line;
}

std::string headway_line(const Headway &headway) {
  return std::string(headway.what) + ": " + std::to_string(headway.done) +
         " of " + std::to_string(headway.planned) + " pairs, " +
         std::to_string(headway.failed) + " failed; " +
         std::to_string(headway.running) + " running, " +
         whole_seconds(headway.left) + " s to their bound";
}

ProgressLine::ProgressLine(int descriptor, bool terminal, bool quiet)
    : descriptor_(descriptor), terminal_(terminal), quiet_(quiet),
      last_(std::chrono::steady_clock::now()) {}

void ProgressLine::update(const Headway &headway) {
  const auto now = std::chrono::steady_clock::now();
  // Quiet writes nothing. Otherwise a call within 0.5 s of the last write on a terminal, or 60 s
  // in batch, is dropped. last_ starts at construction, so the first line waits that long too.
  if (quiet_ ||
      seconds_between(last_, now) < (terminal_ ? on_terminal : in_batch)) {
    return;
  }
  last_ = now;
  if (terminal_) {
    // Over the last one in place, its rest blanked.
    write_text("\r" + headway_line(headway) + "\033[K");
    // shown_ lets clear and round blank this line before anything else goes out.
    shown_ = true;
  } else {
    write_text(headway_line(headway) + "\n");
  }
}

void ProgressLine::round(const std::string &line) {
  if (quiet_) {
    return;
  }
  clear();
  write_text(line + "\n");
}

void ProgressLine::clear() {
  if (shown_) {
    write_text("\r\033[K");
    shown_ = false;
  }
}

void ProgressLine::write_text(const std::string &text) const {
  // One write, so that another's line never cuts it.
  if (write(descriptor_, text.data(), text.size()) < 0) {
    return;
  }
}

} // namespace sweep
