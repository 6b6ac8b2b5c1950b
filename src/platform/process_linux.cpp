// Running programs, the parts Linux has calls of its own for: a pidfd to wait on, pipe2, and
// /proc/self/exe.

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/process_system.h"

namespace kestrin::platform {

UniqueFd exit_notifier(pid_t pid) {
  return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

int pipe_closed_on_exec(int fds[2]) { return ::pipe2(fds, O_CLOEXEC); }

std::optional<std::string> own_executable() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) < buffer.size())
      return std::string(buffer.data(), static_cast<std::size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace kestrin::platform
