// Running programs, the parts macOS does its own way: a kqueue to wait on, a pipe marked
// close-on-exec after it is made, and the dynamic loader's record of the program file.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/event.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <mach-o/dyld.h>

#include "platform/process.h"
#include "platform/process_system.h"

namespace kestrin::platform {

UniqueFd exit_notifier(pid_t pid) {
  UniqueFd queue(::kqueue());
  if (!queue.valid()) return queue;
  struct kevent change {};
  EV_SET(&change, static_cast<uintptr_t>(pid), EVFILT_PROC, EV_ADD | EV_ONESHOT, NOTE_EXIT, 0,
         nullptr);
  // Registered, the queue turns readable once the exit is pending; the waiter reads nothing from
  // it and reaps the child itself.
  if (::kevent(queue.get(), &change, 1, nullptr, 0, nullptr) != 0) return UniqueFd();
  ::fcntl(queue.get(), F_SETFD, FD_CLOEXEC);
  return queue;
}

// Without pipe2, a program started by another thread between the pipe and the fcntl calls keeps
// a copy of the ends: the reader then sees the end of output only when that program ends too.
int pipe_closed_on_exec(int fds[2]) {
  if (::pipe(fds) != 0) return -1;
  for (int i = 0; i < 2; ++i) ::fcntl(fds[i], F_SETFD, FD_CLOEXEC);
  return 0;
}

std::optional<std::string> own_executable() {
  std::uint32_t size = 0;
  ::_NSGetExecutablePath(nullptr, &size);  // asks for the size
  std::vector<char> path(size + 1);
  if (::_NSGetExecutablePath(path.data(), &size) != 0) return std::nullopt;
  // The path it gives may go through links and "..": the file itself, with those resolved.
  char* real = ::realpath(path.data(), nullptr);
  if (real == nullptr) return std::nullopt;
  std::string out(real);
  ::free(real);
  return out;
}

}  // namespace kestrin::platform
