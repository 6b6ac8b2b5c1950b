#pragma once
// What running a program needs that each system provides its own way, for process_posix.cpp:
// process_linux.cpp and process_macos.cpp.

#include <sys/types.h>

#include "platform/fd.h"

namespace kestrin::platform {

// A descriptor that becomes readable when `pid` (a child of this process) ends, or none where the
// system cannot give one; then the wait looks again at short intervals.
UniqueFd exit_notifier(pid_t pid);

// pipe(2) whose two ends are closed in the programs this process starts: 0, or -1 with errno.
int pipe_closed_on_exec(int fds[2]);

}  // namespace kestrin::platform
