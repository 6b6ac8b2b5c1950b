#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/fd.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/process_system.h"

extern char** environ;

namespace kestrin::platform {
namespace {

// Owns the spawn attributes and file actions for one start.
class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attr_);
    // The child starts with no blocked signals and default dispositions for the signals this
    // process may ignore (a program started with SIGPIPE ignored misbehaves on closed pipes).
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    ::posix_spawnattr_setsigmask(&attr_, &none);
    ::posix_spawnattr_setsigdefault(&attr_, &defaults);
    ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attr_);
  }
  posix_spawn_file_actions_t* actions() { return &actions_; }
  // The child leads a new process group (whose id is its own process id).
  void lead_own_group() {
    short flags = 0;
    ::posix_spawnattr_getflags(&attr_, &flags);
    ::posix_spawnattr_setpgroup(&attr_, 0);
    ::posix_spawnattr_setflags(&attr_, static_cast<short>(flags | POSIX_SPAWN_SETPGROUP));
  }
  const posix_spawnattr_t* attr() const { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

std::string_view lookup(std::span<const std::string> environment, std::string_view name) {
  for (const auto& entry : environment) {
    const std::string_view e = entry;
    if (e.size() > name.size() && e.substr(0, name.size()) == name && e[name.size()] == '=')
      return e.substr(name.size() + 1);
  }
  return {};
}

bool is_executable_file(const std::string& candidate) {
  struct stat st {};
  return ::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::access(candidate.c_str(), X_OK) == 0;
}

// Finds `program` the way execvp does, but in the PATH of the child's environment rather than
// this process's (posix_spawnp would search this process's PATH). Gives the path to start or
// the error number to report.
Result<std::string> resolve_program(const std::string& program,
                                    std::span<const std::string> environment) {
  if (program.empty()) return Error{error_text(ENOENT)};
  if (program.find('/') != std::string::npos) return program;
  bool has_path = false;
  for (const auto& entry : environment) has_path = has_path || entry.starts_with("PATH=");
  const std::string_view search = has_path ? lookup(environment, "PATH") : "/bin:/usr/bin";
  int failure = ENOENT;
  std::size_t start = 0;
  while (start <= search.size()) {
    std::size_t end = search.find(':', start);
    if (end == std::string_view::npos) end = search.size();
    std::string dir(search.substr(start, end - start));
    if (dir.empty()) dir = ".";  // an empty PATH element means the current folder
    std::string candidate = std::move(dir);
    candidate.append("/").append(program);
    if (is_executable_file(candidate)) return candidate;
    if (::access(candidate.c_str(), F_OK) == 0) failure = EACCES;
    start = end + 1;
  }
  return Error{error_text(failure)};
}

std::vector<char*> c_strings(std::span<const std::string> words) {
  std::vector<char*> out;
  out.reserve(words.size() + 1);
  for (const auto& w : words) out.push_back(const_cast<char*>(w.c_str()));
  out.push_back(nullptr);
  return out;
}

// Starts the program; `setup` says what happens to its file descriptors.
Result<pid_t> spawn(std::span<const std::string> argv, std::span<const std::string> environment,
                    SpawnSetup& setup) {
  if (argv.empty()) return Error{error_text(EINVAL)};
  auto program = resolve_program(argv.front(), environment);
  if (!program) return Error{program.error()};
  auto args = c_strings(argv);
  auto env = c_strings(environment);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, program->c_str(), setup.actions(), setup.attr(), args.data(),
                                env.data());
  if (rc != 0) return Error{error_text(rc)};
  return pid;
}

using Clock = std::chrono::steady_clock;

// Collects what a program writes to its two pipes. Reading them together means a program that
// fills one pipe while we wait on the other cannot stall.
class PipeReader {
 public:
  PipeReader(int out_fd, KeptOutput& out, int err_fd, KeptOutput& err)
      : fds_{pollfd{out_fd, POLLIN, 0}, pollfd{err_fd, POLLIN, 0}}, sinks_{&out, &err} {}

  // The pipes followed by `extra` (ignored when negative), for one poll().
  std::array<pollfd, 3> poll_set(int extra) const {
    return {fds_[0], fds_[1], pollfd{extra, POLLIN, 0}};
  }

  // Reads whatever `ready` says is there; a pipe at its end (or failing) is dropped.
  void read_ready(const std::array<pollfd, 3>& ready) {
    for (std::size_t i = 0; i < fds_.size(); ++i)
      if (fds_[i].fd >= 0 && ready[i].revents != 0) read_once(i);
  }

  // Reads what the pipes hold right now, without waiting for more, and at most kAfterExitBytes
  // of each: a left-behind child that keeps writing would otherwise keep this going for ever.
  void read_what_is_there() {
    read_since_ = {0, 0};
    for (;;) {
      for (std::size_t i = 0; i < fds_.size(); ++i)
        if (read_since_[i] >= kAfterExitBytes) fds_[i].fd = -1;
      auto set = poll_set(-1);
      const int n = ::poll(set.data(), set.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      read_ready(set);
    }
  }

 private:
  // The most a pipe holds (Linux's default pipe-max-size); more is written after the exit.
  static constexpr std::size_t kAfterExitBytes = 1 << 20;

  void read_once(std::size_t i) {
    const ssize_t got = ::read(fds_[i].fd, buffer_.data(), buffer_.size());
    if (got > 0) {
      sinks_[i]->append(std::string_view(buffer_.data(), static_cast<std::size_t>(got)));
      read_since_[i] += static_cast<std::size_t>(got);
    } else if (got == 0 || errno != EINTR) {
      fds_[i].fd = -1;  // poll ignores negative descriptors
    }
  }

  std::array<pollfd, 2> fds_;
  std::array<KeptOutput*, 2> sinks_;
  std::array<std::size_t, 2> read_since_{};
  std::array<char, 65536> buffer_{};
};

// True once `pid` has ended; it is left unreaped (a zombie), so its id, and the id of the group it
// leads, cannot be given to another process meanwhile.
bool has_ended(pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
    if (errno != EINTR) return true;  // nothing to wait for: treat as ended
  }
  return info.si_pid == pid;
}

// Without an exit notifier the wait wakes up this often to look.
constexpr auto kExitPollInterval = std::chrono::milliseconds(50);

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

}  // namespace

void KeptOutput::append(std::string_view bytes) {
  const std::size_t to_head = std::min(bytes.size(), head_limit_ - head_.size());
  head_.append(bytes.substr(0, to_head));
  bytes.remove_prefix(to_head);
  if (bytes.empty()) return;
  if (bytes.size() >= tail_limit_) {
    trimmed_ += tail_.size() + (bytes.size() - tail_limit_);
    tail_.assign(bytes.substr(bytes.size() - tail_limit_));
    return;
  }
  tail_.append(bytes);
  // Trimmed only once it holds twice what it keeps, so that many small writes cost no more than a
  // few large ones.
  if (tail_.size() >= 2 * tail_limit_) {
    const std::size_t excess = tail_.size() - tail_limit_;
    tail_.erase(0, excess);
    trimmed_ += excess;
  }
}

std::string KeptOutput::text() const {
  const std::size_t from_tail = std::min(tail_.size(), tail_limit_);
  std::string out;
  out.reserve(head_.size() + from_tail);
  out.append(head_);
  out.append(std::string_view(tail_).substr(tail_.size() - from_tail));
  return out;
}

std::uint64_t KeptOutput::dropped() const {
  return trimmed_ + (tail_.size() - std::min(tail_.size(), tail_limit_));
}

void set_variable(std::vector<std::string>& environment, std::string_view name,
                  std::string_view value) {
  const std::string entry = std::string(name) + "=" + std::string(value);
  bool replaced = false;
  std::erase_if(environment, [&](std::string& e) {
    if (e.size() <= name.size() || e.compare(0, name.size(), name) != 0 || e[name.size()] != '=')
      return false;
    if (replaced) return true;  // keep one entry per name, where the first one was
    e = entry;
    replaced = true;
    return false;
  });
  if (!replaced) environment.push_back(entry);
}

std::vector<std::string> environment_with(std::string_view name, std::string_view value) {
  std::vector<std::string> out = current_environment();
  set_variable(out, name, value);
  return out;
}

std::vector<std::string> current_environment() {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) out.emplace_back(*e);
  return out;
}

void ProcessStopper::stop() {
  const std::lock_guard lock(mutex_);
  stopped_ = true;
  if (group_ > 0) ::kill(-group_, SIGKILL);
}

bool ProcessStopper::stopped() const {
  const std::lock_guard lock(mutex_);
  return stopped_;
}

void ProcessStopper::reset() {
  const std::lock_guard lock(mutex_);
  stopped_ = false;
}

void ProcessStopper::attach(int group) {
  const std::lock_guard lock(mutex_);
  group_ = group;
  if (stopped_ && group_ > 0) ::kill(-group_, SIGKILL);
}

void ProcessStopper::detach() {
  const std::lock_guard lock(mutex_);
  group_ = 0;
}

Result<ProcessOutput> run_program(std::span<const std::string> argv,
                                  std::span<const std::string> environment,
                                  const RunLimits& limits) {
  int out_pipe[2];
  int err_pipe[2];
  if (pipe_closed_on_exec(out_pipe) != 0) return Error{error_text(errno)};
  UniqueFd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (pipe_closed_on_exec(err_pipe) != 0) return Error{error_text(errno)};
  UniqueFd err_read(err_pipe[0]), err_write(err_pipe[1]);

  SpawnSetup setup;
  ::posix_spawn_file_actions_addopen(setup.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(setup.actions(), out_write.get(), STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(setup.actions(), err_write.get(), STDERR_FILENO);
  if (!limits.working_dir.empty())
    ::posix_spawn_file_actions_addchdir_np(setup.actions(), limits.working_dir.c_str());
  setup.lead_own_group();
  auto pid = spawn(argv, environment, setup);
  if (!pid) return Error{pid.error()};
  const pid_t group = *pid;
  if (limits.stopper != nullptr) limits.stopper->attach(group);

  // Only the child may hold the write ends now.
  out_write.reset();
  err_write.reset();
  ProcessOutput result;
  // A caller that wants only the start of the output keeps that much of each stream, no end.
  const auto kept = [&] {
    return limits.kept_bytes == 0 ? KeptOutput() : KeptOutput(limits.kept_bytes, 0);
  };
  KeptOutput out = kept();
  KeptOutput err = kept();
  PipeReader pipes(out_read.get(), out, err_read.get(), err);
  const UniqueFd notifier = exit_notifier(group);
  const bool limited = limits.time_limit.count() > 0;
  const auto deadline = Clock::now() + limits.time_limit;
  while (!has_ended(group)) {
    int timeout = -1;
    if (limited && !result.timed_out) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        ::kill(-group, SIGKILL);
        result.timed_out = true;
        continue;
      }
      timeout = static_cast<int>(left.count());
    }
    if (!notifier.valid())
      timeout = timeout < 0 ? static_cast<int>(kExitPollInterval.count())
                            : std::min(timeout, static_cast<int>(kExitPollInterval.count()));
    auto set = pipes.poll_set(notifier.get());
    const int n = ::poll(set.data(), set.size(), timeout);
    if (n > 0) pipes.read_ready(set);
  }
  if (limits.stopper != nullptr) {
    result.stopped = limits.stopper->stopped() && !result.timed_out;
    // What the program left running goes with it when it was ended by us.
    if (result.stopped) ::kill(-group, SIGKILL);
    limits.stopper->detach();
  }
  if (result.timed_out) ::kill(-group, SIGKILL);
  pipes.read_what_is_there();
  result.out = out.text();
  result.out_dropped = out.dropped();
  result.err = err.text();
  result.err_dropped = err.dropped();
  const int status = wait_for(group);
  if (!result.timed_out && !result.stopped && status >= 0 && WIFEXITED(status)) {
    result.exited = true;
    result.exit_code = WEXITSTATUS(status);
  }
  return result;
}

Status start_program(std::span<const std::string> argv, std::span<const std::string> environment) {
  SpawnSetup setup;
  auto pid = spawn(argv, environment, setup);
  if (!pid) return Error{pid.error()};
  // Nobody waits for the program's result, but it must not stay behind as a zombie.
  try {
    std::thread([child = *pid] { wait_for(child); }).detach();
  } catch (const std::system_error&) {
    // Without a thread the child is reaped only when this process ends; it still runs.
  }
  return Done{};
}

Error replace_process(const std::string& path, std::span<const std::string> argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& word : argv) args.push_back(const_cast<char*>(word.c_str()));
  args.push_back(nullptr);
  ::execv(path.c_str(), args.data());
  return Error{error_text(errno)};
}

}  // namespace kestrin::platform
