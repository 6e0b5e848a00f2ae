#include "act/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

namespace sweep {

namespace {

// Written by signal handlers to wake the loop; one per process.
std::array<int, 2> wake_pipe{-1, -1}; // NOLINT

extern "C" void on_child(int /*signal*/) { wake(); }

} // namespace

void wake() {
  const int saved = errno;
  const char byte = 0;
  if (wake_pipe[1] >= 0 && write(wake_pipe[1], &byte, 1) < 0) {
    // Full: the loop wakes all the same.
  }
  errno = saved;
}

int wake_descriptor() { return wake_pipe[0]; }

void drain_wakes() {
  std::array<char, 256> bytes{};
  while (read(wake_pipe[0], bytes.data(), bytes.size()) > 0) {
  }
}

void prepare_signals(void (*on_stop)(int)) {
  if (wake_pipe[0] < 0 &&
      pipe2(wake_pipe.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
    wake_pipe = {-1, -1};
  }
  struct sigaction child {};
  child.sa_handler = on_child;
  child.sa_flags = SA_NOCLDSTOP | SA_RESTART;
  sigaction(SIGCHLD, &child, nullptr);
  struct sigaction stop {};
  stop.sa_handler = on_stop;
  stop.sa_flags = SA_RESTART;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    sigaction(signal, &stop, nullptr);
  }
  // A pipe of a job that went away must not end the sweep.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

void signal_group(pid_t pid, int signal) {
  if (pid > 0) {
    kill(-pid, signal);
  }
}

void signal_process(pid_t pid, int signal) {
  if (pid > 0) {
    kill(pid, signal);
  }
}

} // namespace sweep
