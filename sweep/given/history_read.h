// The history read back for a person (exchange-sweep history DB): the
// sweeps kept, and a part's figures over them. Opened only to be read:
// asking never makes or changes a file.
#pragma once

#include "given/history.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sweep {

// A sweep as kept: when and where it ran, how it ended, what it found
// ("suspect_node n3", ...).
struct KeptSweep {
  std::int64_t id = 0;
  std::string started;
  std::string ended;
  std::string job_id;
  std::string host;
  int status = 0;
  std::int64_t nodes = 0;
  std::int64_t pairs = 0;
  bool measured = false;
  std::vector<std::string> found;
};

// A part in one sweep: its figures, what it was held to where degraded,
// and a link's verdict.
struct PartFigure {
  std::int64_t sweep = 0;
  std::string started;
  std::optional<double> latency_s;
  std::optional<double> bandwidth;
  std::optional<double> held_to;
  std::string since;
  std::string verdict;
};

class HistoryReader {
public:
  // Opens PATH to be read; throws DatabaseError with why, in one line,
  // when it is not there, not a history of this program's, of another
  // schema, or damaged.
  explicit HistoryReader(const std::string &path);

  // The last LAST sweeps, oldest first.
  std::vector<KeptSweep> sweeps(std::size_t last);
  // PART's figures in the last LAST sweeps that have it, oldest first.
  std::vector<PartFigure> figures(const PartKey &part, std::size_t last);
  // Every node and uplink of the last LAST sweeps, with its figures.
  std::map<PartKey, std::vector<PartFigure>> every_part(std::size_t last);

private:
  std::int64_t first_of_last(std::size_t last);
  Database database_;
};

} // namespace sweep
