// The sweep's progress on standard error: one line a round, and while
// meshes or jobs run, how far they have got: on a terminal one line
// updated in place, in a batch job's output a plain line at most once a
// minute.
#pragma once

#include "decide/headway.h"
#include "decide/schedule.h"
#include "decide/verdict.h"

#include <chrono>
#include <string>
#include <vector>

namespace sweep {

// "round 3 (retry): 2 pairs, 1 failed, 1 exchanged then hung"
std::string round_line(int number, const char *kind, const Round &round,
                       const std::vector<Attempt> &tries);
// "meshes: 1200 of 4800 pairs, 3 failed; 2 running, 95 s to their bound"
std::string headway_line(const Headway &headway);

class ProgressLine {
public:
  // Onto DESCRIPTOR, a terminal (written over in place) or not; nothing
  // at all when QUIET.
  ProgressLine(int descriptor, bool terminal, bool quiet);
  // How far what runs now has got: written when it is time to.
  void update(const Headway &headway);
  // A round's line, on a line of its own.
  void round(const std::string &line);
  // The line in place cleared, for what is written next.
  void clear();

private:
  void write_text(const std::string &text) const;
  int descriptor_;
  bool terminal_;
  bool quiet_;
  bool shown_ = false; // a line in place is on the terminal
  std::chrono::steady_clock::time_point last_{};
};

} // namespace sweep
