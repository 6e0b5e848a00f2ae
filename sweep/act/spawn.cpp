/*
 * Starts child programs with posix_spawnp, each in a session of its own, with stdout and stderr on
 * close-on-exec pipes whose read ends come back non-blocking; also builds the environment arrays
 * they get. A file-wide count tracks the pipe ends held open and its peak. spawn and count_opened
 * raise the count and close_descriptor lowers it, so every counted descriptor must be closed
 * through close_descriptor for the numbers to hold.
 */
#include "act/spawn.h"

#include "given/diagnostics.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>

extern char **environ; // NOLINT: the process's own environment, from libc

namespace sweep {

namespace {

// Pipe ends open now, and the most there ever were.
std::size_t pipes_open = 0; // NOLINT
std::size_t pipes_peak = 0; // NOLINT

// Spawn attributes and file actions, released with their scope.
class SpawnSetup {
public:
  SpawnSetup() {
    posix_spawnattr_init(&attributes_);
    posix_spawn_file_actions_init(&actions_);
  }
  posix_spawnattr_t *attributes() { return &attributes_; }
  posix_spawn_file_actions_t *actions() { return &actions_; }
  SpawnSetup(const SpawnSetup &) = delete;
  SpawnSetup &operator=(const SpawnSetup &) = delete;
  SpawnSetup(SpawnSetup &&) = delete;
  SpawnSetup &operator=(SpawnSetup &&) = delete;
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }

private:
  posix_spawnattr_t attributes_{};
  posix_spawn_file_actions_t actions_{};
};

// A session of its own: no terminal to stop it on a prompt, and a group
// of its own to end with it whatever it started. Every signal at its
// default and none blocked; stdin from /dev/null, stdout and stderr to
// OUT and ERR.
void prepare(SpawnSetup &setup, int out, int err) {
  sigset_t all;
  sigfillset(&all);
  sigset_t none_blocked;
  sigemptyset(&none_blocked);
  // SETSIGDEF over every signal also resets signals this process ignores, such as SIGPIPE, which
  // exec would otherwise pass on to the child still ignored.
  posix_spawnattr_setflags(setup.attributes(), POSIX_SPAWN_SETSID |
                                                   POSIX_SPAWN_SETSIGDEF |
                                                   POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setsigdefault(setup.attributes(), &all);
  posix_spawnattr_setsigmask(setup.attributes(), &none_blocked);
  posix_spawn_file_actions_addopen(setup.actions(), 0, "/dev/null", O_RDONLY,
                                   0);
  // dup2 onto 1 and 2 drops close-on-exec on the copies, so the child keeps these ends while every
  // other pipe of the sweep stays closed to it.
  posix_spawn_file_actions_adddup2(setup.actions(), out, 1);
  posix_spawn_file_actions_adddup2(setup.actions(), err, 2);
}

} // namespace

Environment::Environment(const std::vector<std::string> &add,
                         const std::vector<std::string> &unset)
    : strings_(add) {
  // An inherited variable is kept only if ADD has none of its name and UNSET does not name it;
  // e.g. with ADD {"A=1"}, an inherited A=0 is dropped and A=1 stands first.
  for (char **variable = environ; *variable != nullptr; ++variable) {
    const std::string entry(*variable);
    const std::string name = entry.substr(0, entry.find('='));
    const auto named = [&](const std::string &other) {
      return other.substr(0, other.find('=')) == name;
    };
    if (std::none_of(add.begin(), add.end(), named) &&
        std::find(unset.begin(), unset.end(), name) == unset.end()) {
      strings_.push_back(entry);
    }
  }
  // Pointers are taken only once strings_ is complete, because growing the vector could move the
  // strings; the trailing nullptr ends the array as exec expects.
  std::transform(strings_.begin(), strings_.end(),
                 std::back_inserter(pointers_),
                 [](std::string &text) { return text.data(); });
  pointers_.push_back(nullptr);
}

Environment::Environment(const Environment &base,
                         const std::vector<std::string> &add)
    : strings_(add) {
  for (char *const *variable = base.get(); *variable != nullptr; ++variable) {
    const std::string entry(*variable);
    // Here the name keeps its '=', so matching ADD by prefix compares whole names: "PATH=" does
    // not match "PATHS=x".
    const std::string name = entry.substr(0, entry.find('=') + 1);
    if (std::none_of(add.begin(), add.end(), [&](const std::string &own) {
          return own.rfind(name, 0) == 0;
        })) {
      strings_.push_back(entry);
    }
  }
  std::transform(strings_.begin(), strings_.end(),
                 std::back_inserter(pointers_),
                 [](std::string &text) { return text.data(); });
  pointers_.push_back(nullptr);
}

void count_opened(std::size_t count) {
  pipes_open += count;
  pipes_peak = std::max(pipes_peak, pipes_open);
}

void close_descriptor(int &descriptor) {
  if (descriptor >= 0) {
    close(descriptor);
    descriptor = -1;
    --pipes_open;
  }
}

Spawned spawn(const std::vector<std::string> &argv,
              const Environment &environment) {
  Spawned spawned;
  std::array<int, 2> out{-1, -1};
  std::array<int, 2> err{-1, -1};
  // The pipe is counted only once it is open; if it failed, out[0] stays -1 and the check below
  // reports errno.
  if (pipe2(out.data(), O_CLOEXEC) == 0) {
    count_opened(2);
  }
  if (out[0] < 0 || pipe2(err.data(), O_CLOEXEC) != 0) {
    spawned.code = errno;
    spawned.error = std::string("pipe: ") + strerror(spawned.code);
    close_descriptor(out[0]);
    close_descriptor(out[1]);
    return spawned;
  }
  count_opened(2);
  SpawnSetup setup;
  prepare(setup, out[1], err[1]);
  std::vector<std::string> words = argv;
  std::vector<char *> pointers;
  std::transform(words.begin(), words.end(), std::back_inserter(pointers),
                 [](std::string &word) { return word.data(); });
  pointers.push_back(nullptr);
  // pointers index a copy of ARGV because posix_spawnp takes non-const strings; pointers[0] is
  // looked up on PATH.
  spawned.code =
      posix_spawnp(&spawned.pid, pointers[0], setup.actions(),
                   setup.attributes(), pointers.data(), environment.get());
  // The parent's write ends close at once, whether or not the spawn worked, so reads see end of
  // file once the child and whatever inherited its ends are gone.
  close_descriptor(out[1]);
  close_descriptor(err[1]);
  say("start " + quoted(argv) +
      (spawned.code == 0 ? " (pid " + std::to_string(spawned.pid) + ")"
                         : ": " + std::string(strerror(spawned.code))));
  if (spawned.code != 0) {
    spawned.error = "cannot start " + argv[0] + ": " + strerror(spawned.code);
    spawned.pid = -1;
    close_descriptor(out[0]);
    close_descriptor(err[0]);
    return spawned;
  }
  // Only the read ends go non-blocking, so reading one that has nothing yet returns at once
  // instead of waiting.
  for (const int descriptor : {out[0], err[0]}) {
    fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) | O_NONBLOCK);
  }
  spawned.out = out[0];
  spawned.err = err[0];
  return spawned;
}

std::size_t peak_pipes() { return pipes_peak; }

// Counts the entries of /proc/self/fd, and returns 0 where that directory cannot be opened.
std::size_t open_descriptors() {
  std::size_t count = 0;
  DIR *directory = opendir("/proc/self/fd");
  if (directory == nullptr) {
    return 0;
  }
  while (readdir(directory) != nullptr) {
    ++count;
  }
  closedir(directory);
  return count > 3 ? count - 3 : 0; // ".", ".." and the directory's own
}

} // namespace sweep
