// Starting a program as the sweep starts every job and helper: in a
// session of its own, standard input from /dev/null, its two output
// streams on pipes; and the count of the pipe ends held open.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace sweep {

// An environment as exec wants it: this process's own, less the variables
// named in UNSET, with ADD (NAME=VALUE each) put first.
class Environment {
public:
  Environment(const std::vector<std::string> &add,
              const std::vector<std::string> &unset);
  // BASE with ADD put first, in place of BASE's variables of those names.
  Environment(const Environment &base, const std::vector<std::string> &add);
  // Its pointers point into its own strings: not to be copied.
  Environment(const Environment &) = delete;
  Environment &operator=(const Environment &) = delete;
  Environment(Environment &&) = delete;
  Environment &operator=(Environment &&) = delete;
  ~Environment() = default;
  [[nodiscard]] char *const *get() const { return pointers_.data(); }

private:
  std::vector<std::string> strings_;
  std::vector<char *> pointers_;
};

// A program started: its pid and the read ends of its two streams, or, on
// failure, why (errno in code).
struct Spawned {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
  std::string error;
  int code = 0;
};
// Starts ARGV (found on PATH); its stream ends are non-blocking and count
// as held open until closed by close_descriptor().
Spawned spawn(const std::vector<std::string> &argv,
              const Environment &environment);

// Closes DESCRIPTOR (one of spawn's, or another counted one) and sets it
// to -1; counts one more held open.
void close_descriptor(int &descriptor);
void count_opened(std::size_t count);
// The most pipe ends ever held open at once.
std::size_t peak_pipes();
// The open descriptors of this process, counted now.
std::size_t open_descriptors();

} // namespace sweep
