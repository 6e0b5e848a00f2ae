/*
 * Runs child processes and reads their stdout and stderr through one epoll set. Each stream is
 * tagged index * 2 (stdout) or index * 2 + 1 (stderr), and the wake pipe is tagged with all bits
 * set. wait blocks for at most a second, reads each ready stream a few times, drains the wake
 * pipe, then reaps every ended child. Closed streams and ended processes pile up in changed_ until
 * take_changed hands them over. Processes are only ever appended, so an index stays valid for the
 * Watch's lifetime.
 */
#include "act/watch.h"

#include "act/signals.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

namespace sweep {

namespace {

// Exit code when the child exited, 128 plus the signal when a signal killed it (SIGKILL gives
// 137), else -1.
int status_of(int raw) {
  if (WIFEXITED(raw)) {
    return WEXITSTATUS(raw);
  }
  if (WIFSIGNALED(raw)) {
    return 128 + WTERMSIG(raw);
  }
  return -1;
}

} // namespace

// The whole group is killed before the blocking waitpid, so that call returns instead of waiting
// on a child that would never end.
Watch::~Watch() {
  for (auto &process : processes_) {
    if (!process.ended) {
      signal_group(process.pid, SIGKILL);
      int raw = 0;
      waitpid(process.pid, &raw, 0);
    }
    close_descriptor(process.out.fd);
    close_descriptor(process.err.fd);
  }
  close_descriptor(epoll_);
}

std::size_t Watch::start(const std::vector<std::string> &argv,
                         const Environment &environment, std::string &error,
                         int &code, std::size_t keep) {
  const Spawned spawned = spawn(argv, environment);
  code = spawned.code;
  if (spawned.pid < 0) {
    error = spawned.error;
    return none;
  }
  Process process;
  process.pid = spawned.pid;
  process.start = Clock::now();
  process.out.fd = spawned.out;
  process.err.fd = spawned.err;
  process.out.keep = keep;
  process.err.keep = keep;
  // The index is the position before the push; by_pid_ maps the pid back to it so that reap can
  // find the process.
  const std::size_t index = processes_.size();
  processes_.push_back(std::move(process));
  by_pid_[processes_.back().pid] = index;
  // Registration comes after the push because watch reads the descriptor from processes_; for
  // process 3 the tags are 6 and 7.
  watch(index * 2);
  watch(index * 2 + 1);
  return index;
}

void Watch::watch(std::size_t owner) {
  // The epoll set is created on first use, and the wake pipe is added to it once, so that a wake
  // interrupts epoll_wait.
  if (epoll_ < 0) {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    count_opened(1);
    epoll_event wake_event{};
    wake_event.events = EPOLLIN;
    wake_event.data.u64 = waker;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_descriptor(), &wake_event);
  }
  const Process &process = processes_[owner / 2];
  const int descriptor = owner % 2 == 0 ? process.out.fd : process.err.fd;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = owner;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, descriptor, &event);
}

void Watch::unwatch(std::size_t index, Stream &stream) {
  if (stream.fd < 0) {
    return;
  }
  // A stream's close is reported as a change even while its process still runs.
  changed_.push_back(index);
  close_descriptor(stream.fd); // which takes it out of the epoll set too
}

void Watch::close_streams(std::size_t index) {
  unwatch(index, processes_[index].out);
  unwatch(index, processes_[index].err);
}

std::vector<std::size_t> Watch::take_changed() {
  std::vector<std::size_t> changed;
  changed.swap(changed_);
  return changed;
}

void Watch::wait(double seconds) {
  // Clamped to between 0 and 1 second: 0.1 gives 100 ms, 5 gives 1000 ms, and a negative value
  // gives 0.
  const int milliseconds =
      static_cast<int>(std::clamp(seconds, 0.0, 1.0) * 1000);
  if (epoll_ < 0) {
    // Nothing to watch but the ends of children; the wake pipe tells.
    pollfd wake_poll{wake_descriptor(), POLLIN, 0};
    poll(&wake_poll, 1, milliseconds);
  } else {
    // At most 256 events are handled per call; any others stay ready for the next call.
    events_.resize(256);
    const int ready = epoll_wait(
        epoll_, events_.data(), static_cast<int>(events_.size()), milliseconds);
    for (int i = 0; i < ready; ++i) {
      read_ready(events_[static_cast<std::size_t>(i)].data.u64);
    }
  }
  // Both steps run on every call, whether it timed out or was woken, since an ended child shows up
  // on no stream.
  drain_wakes();
  reap();
}

void Watch::read_ready(std::uint64_t owner) {
  // The wake pipe is emptied by drain_wakes after the loop, not here.
  if (owner == waker) {
    return;
  }
  const std::size_t index = owner / 2;
  Process &process = processes_[index];
  Stream &stream = owner % 2 == 0 ? process.out : process.err;
  // A few reads at most, so that one flooding job cannot starve others.
  for (int reads = 0; reads < 4 && stream.fd >= 0; ++reads) {
    const ssize_t got = read(stream.fd, buffer_.data(), buffer_.size());
    if (got > 0 && stream.sink) {
      stream.sink(
          std::string_view(buffer_.data(), static_cast<std::size_t>(got)));
      continue;
    }
    if (got > 0) {
      const auto count = static_cast<std::size_t>(got);
      // Room is what is left of keep, and never goes below zero: with keep 1000, 900 kept and
      // 65536 read, 100 bytes are appended and 65436 added to dropped.
      const std::size_t room =
          stream.keep - std::min(stream.keep, stream.kept.size());
      stream.kept.append(buffer_.data(), std::min(room, count));
      stream.dropped += count - std::min(room, count);
      continue;
    }
    // End of file (0) or a hard error closes the stream; EINTR and EAGAIN leave it watched for a
    // later wait.
    if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      unwatch(index, stream);
    }
    break;
  }
}

void Watch::reap() {
  for (;;) {
    // A look first, without reaping: until it is reaped, an ended child's
    // pid is still its own, and so is its process group's.
    siginfo_t info{};
    // WNOWAIT leaves the child unreaped; ECHILD means this process has no children left at all.
    if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno == ECHILD) {
        lost_all();
      }
      return;
    }
    const pid_t pid = info.si_pid;
    // With WNOHANG and no ended child, si_pid stays 0.
    if (pid == 0) {
      return;
    }
    const auto found = by_pid_.find(pid);
    if (found != by_pid_.end() && processes_[found->second].end_group) {
      signal_group(pid, SIGKILL);
    }
    int raw = 0;
    // Children that this Watch did not start are reaped as well, and their status is discarded.
    if (waitpid(pid, &raw, 0) != pid || found == by_pid_.end()) {
      continue;
    }
    Process &process = processes_[found->second];
    process.ended = true;
    process.status = status_of(raw);
    process.ended_after = seconds_since(process.start);
    changed_.push_back(found->second);
  }
}

// No child is left to wait for: whatever is not reaped has ended, its
// status lost (a parent left SIGCHLD ignored, and the system reaped it).
void Watch::lost_all() {
  // Processes not yet ended are marked ended, but their status keeps its -1.
  for (std::size_t i = 0; i < processes_.size(); ++i) {
    if (!processes_[i].ended) {
      processes_[i].ended = true;
      processes_[i].ended_after = seconds_since(processes_[i].start);
      changed_.push_back(i);
    }
  }
}

} // namespace sweep
