// The processes of one piece of work, watched together: their output read
// as it comes, of which only a bounded part is kept, and their ends.
#pragma once

#include "act/spawn.h"
#include "given/numbers.h"

#include <sys/epoll.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sweep {

// What is kept of each stream; the rest is read and dropped.
constexpr std::size_t kept_bytes = 64 * 1024;

struct Stream {
  int fd = -1;
  std::size_t keep = kept_bytes;
  std::string kept;
  std::size_t dropped = 0;
  // When set, every byte read goes here, as it comes, and none is kept.
  std::function<void(std::string_view)> sink;
};

struct Process {
  pid_t pid = -1;
  Stream out;
  Stream err;
  Clock::time_point start;
  bool ended = false;
  int status = -1; // exit status, 128 + the signal; -1 when it was lost
  double ended_after = 0;
  // Set when it had to be ended: when it does, whatever is left of its
  // process group is killed, while its pid still names that group.
  bool end_group = false;
};

// Only one Watch waits at a time: it reaps every child of this process
// that has ended.
class Watch {
public:
  Watch() = default;
  Watch(const Watch &) = delete;
  Watch &operator=(const Watch &) = delete;
  Watch(Watch &&) = delete;
  Watch &operator=(Watch &&) = delete;
  // Kills and reaps whatever is still running.
  ~Watch();

  // Starts ARGV (found on PATH) and returns its index; on failure, sets
  // ERROR to why (errno in CODE) and returns none.
  static constexpr std::size_t none = static_cast<std::size_t>(-1);
  std::size_t start(const std::vector<std::string> &argv,
                    const Environment &environment, std::string &error,
                    int &code, std::size_t keep = kept_bytes);
  Process &operator[](std::size_t index) { return processes_[index]; }
  const Process &operator[](std::size_t index) const {
    return processes_[index];
  }
  [[nodiscard]] std::size_t size() const { return processes_.size(); }

  // Waits up to SECONDS for output, an end or a wake-up, reads what is
  // ready and reaps what has ended.
  void wait(double seconds);
  // Stops reading the process's streams: what comes later is not its own.
  void close_streams(std::size_t index);
  // The processes that ended, or whose streams ended, since the last call.
  std::vector<std::size_t> take_changed();

private:
  void watch(std::size_t owner); // index * 2 + stream
  void unwatch(std::size_t index, Stream &stream);
  void read_ready(std::uint64_t owner);
  void reap();
  void lost_all();
  static constexpr std::uint64_t waker = ~std::uint64_t{0};
  std::vector<Process> processes_;
  int epoll_ = -1; // the streams, and the wake pipe
  std::unordered_map<pid_t, std::size_t> by_pid_;
  std::vector<std::size_t> changed_;
  std::vector<char> buffer_ = std::vector<char>(65536); // one read's worth
  std::vector<epoll_event> events_;
};

} // namespace sweep
