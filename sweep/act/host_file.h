// A host file for one job: its nodes, one a line (Open MPI's with one slot
// each), in a file of its own that goes with it.
#pragma once

#include <string>
#include <vector>

namespace sweep {

class HostFile {
public:
  HostFile(const std::vector<std::string> &nodes, bool slots);
  HostFile(const HostFile &) = delete;
  HostFile &operator=(const HostFile &) = delete;
  HostFile(HostFile &&) = delete;
  HostFile &operator=(HostFile &&) = delete;
  ~HostFile();
  [[nodiscard]] const std::string &path() const { return path_; }
  // Why it could not be made, or empty.
  [[nodiscard]] const std::string &problem() const { return problem_; }

private:
  std::string path_;
  std::string problem_;
};

} // namespace sweep
