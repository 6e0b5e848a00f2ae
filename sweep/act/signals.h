// The signals the sweep lives with: a child's end and a stop wake the one
// loop that waits (watch.h), and a whole job is signalled as a group.
#pragma once

#include <sys/types.h>

namespace sweep {

// Once, at start: SIGCHLD back to its default (a parent may have left it
// ignored, and then no child could be waited for), no signal blocked,
// SIGPIPE ignored, and ON_STOP for SIGINT, SIGTERM and SIGHUP. ON_STOP
// must call wake().
void prepare_signals(void (*on_stop)(int));
// Wakes whatever waits in Watch::wait; safe in a signal handler.
void wake();
// The end of the wake pipe to wait on, and to empty after a wait.
int wake_descriptor();
void drain_wakes();

// Signals the process group PID leads, or PID alone.
void signal_group(pid_t pid, int signal);
void signal_process(pid_t pid, int signal);

} // namespace sweep
