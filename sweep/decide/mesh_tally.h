// What one job of many pairs (exchange-mesh) comes to: its lines, read as
// they come, gathered into a try for each pair of its shape that both its
// ranks, or one, reported; nothing for a pair neither did, nor for one
// whose silent rank said nothing at all: a rank that never joined the job
// (held in its start by the MPI library) tried no pair, and its partner's
// time-out says nothing of the pair. A job whose ranks do not run on the
// nodes the sweep named them for is trusted for nothing.
#pragma once

#include "decide/blame.h"
#include "decide/schedule.h"
#include "decide/verdict.h"
#include "given/mesh_line.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sweep {

// A pair the mesh tried, in which of its rounds, and how.
struct PairTry {
  Pair pair;
  std::size_t round = 0;
  Attempt attempt;
};

// What a mesh job came to.
struct MeshRun {
  std::vector<PairTry> tries;
  std::size_t nodes = 0;             // its ranks
  std::size_t pairs = 0;             // of its shape
  std::vector<std::string> unjoined; // nodes whose rank said nothing
  std::size_t reported = 0;          // lines of pairs read
  std::size_t unreadable = 0;        // lines that could not be
  std::string problem;               // why nothing of it is trusted, or empty
  double seconds = 0;
  int status = -1;
  bool timed_out = false; // ended at its bound, or its start's
  bool ran = false;
};

// With the mesh alone, nothing runs what it did not report: the nodes of
// such a pair are undetermined.
void unreported_undetermined(const std::vector<PairRecord> &records,
                             Findings &findings);

class MeshTally {
public:
  // SHAPE over NODES, in the order the job's ranks run them.
  MeshTally(std::vector<std::string> nodes, Shape::Kind kind,
            std::size_t first = 0);

  // One whole line of the job's output, without its line feed.
  void line(std::string_view text);
  // Bytes of the output as they come, split into lines here; a line
  // longer than the longest is unreadable.
  void bytes(std::string_view chunk);

  // A try for each pair of the shape that was reported, round by round;
  // none when the job is trusted for nothing.
  [[nodiscard]] std::vector<PairTry> tries() const;
  // The pairs of the shape.
  [[nodiscard]] std::size_t pairs() const;
  // The nodes whose rank never said a line.
  [[nodiscard]] std::vector<std::string> unjoined() const;
  [[nodiscard]] std::size_t unreadable() const { return unreadable_; }
  [[nodiscard]] std::size_t reported() const { return reported_; }
  // How many ranks said where they run, and how many said their last.
  [[nodiscard]] std::size_t identified() const { return identified_; }
  [[nodiscard]] std::size_t finished() const { return finished_; }
  // Pairs both ranks have said their word of, and those of them that
  // failed, so far.
  [[nodiscard]] std::size_t decided() const { return decided_; }
  [[nodiscard]] std::size_t failed() const { return failed_; }
  // Why the job's lines are trusted for nothing, or empty.
  [[nodiscard]] std::string problem() const;

private:
  // What each of a pair's two ranks said: 0 nothing, 1 done, 2 timed out,
  // 3 failed; the leader's latency and each rank's bandwidth.
  struct Said {
    std::uint8_t first = 0;
    std::uint8_t second = 0;
    float latency_s = -1;
    float first_bandwidth = -1;
    float second_bandwidth = -1;
  };
  static Attempt attempt_of(const Said &said);
  void take(Said &said, const MeshLine &parsed, bool first);
  // Whether each pair of ROUND has both its ranks joined the job.
  [[nodiscard]] std::vector<bool> both_joined(std::size_t round) const;

  std::vector<std::string> nodes_;
  Shape shape_;
  std::size_t rounds_;
  std::vector<std::vector<std::uint32_t>> slot_;   // round, rank: its pair
  std::vector<std::vector<std::uint32_t>> firsts_; // round, pair: its first
  std::vector<std::vector<Said>> said_;            // round, pair
  std::vector<std::string> hosts_;                 // as each rank said
  std::vector<bool> ended_;                        // each rank's last said
  std::vector<bool> joined_;                       // each rank said a line
  std::string partial_;
  bool skipping_ = false; // the rest of a line too long to read
  std::size_t unreadable_ = 0;
  std::size_t reported_ = 0;
  std::size_t identified_ = 0;
  std::size_t finished_ = 0;
  std::size_t decided_ = 0;
  std::size_t failed_ = 0;
};

} // namespace sweep
