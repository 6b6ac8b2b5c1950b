#pragma once
// Running a program without a shell: posix_spawnp with an explicit environment, standard input
// from /dev/null, standard output and error read together with poll() so that a chatty program
// cannot dead-lock on a full pipe. A program run this way leads a process group of its own, so
// that it can be ended together with everything it started.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace kestrin::platform {

struct ProcessOutput {
  bool exited = false;     // ended normally (not by a signal)
  int exit_code = -1;      // valid when `exited`
  bool timed_out = false;  // ended by us because it ran past its time limit
  bool stopped = false;    // ended by us through its ProcessStopper
  std::string out;         // what it wrote to standard output before it ended
  std::string err;         // what it wrote to standard error before it ended

  bool succeeded() const { return exited && exit_code == 0; }
};

// Lets another thread end a program that run_program is waiting for, with its whole process
// group. A stop stays in force until reset(): a program started while it is in force is ended
// at once. Thread-safe.
class ProcessStopper {
 public:
  void stop();
  bool stopped() const;
  void reset();

  // For run_program: the group of the program being waited for (0: none). Attaching while a
  // stop is in force ends the group at once. The group is detached before its leader is reaped,
  // so a stop never reaches a recycled process id.
  void attach(int group);
  void detach();

 private:
  mutable std::mutex mutex_;
  int group_ = 0;
  bool stopped_ = false;
};

struct RunLimits {
  std::string working_dir;                  // empty: this process's own
  std::chrono::milliseconds time_limit{0};  // zero: none
  ProcessStopper* stopper = nullptr;        // may be null
  // Of each of standard output and error, the first this many bytes are kept and the rest is
  // read and dropped. Zero: all is kept.
  std::size_t kept_bytes = 0;
};

// Starts argv[0] (looked up in the PATH of `environment`) with the remaining words as separate
// arguments, and waits until it ends: by itself, past `limits.time_limit`, or through
// `limits.stopper`; the last two end its whole process group. Once the program itself has
// ended, what its pipes already hold is read and the rest is not waited for, so a left-behind
// child that keeps them open cannot hold the caller. Fails only when the program cannot be
// started (or its working folder entered), with the system's description and " (os error N)".
Result<ProcessOutput> run_program(std::span<const std::string> argv,
                                  std::span<const std::string> environment,
                                  const RunLimits& limits = {});

// Starts a program the same way but does not wait for it: it inherits this process's standard
// input, output and error, and is reaped in the background when it ends. Fails only when the
// program cannot be started.
Status start_program(std::span<const std::string> argv, std::span<const std::string> environment);

// Replaces this process with the program at `path` (no PATH look-up), passing `argv` (argv[0]
// included) and this process's environment. Returns only when the program cannot be started,
// with the system's reason.
Error replace_process(const std::string& path, std::span<const std::string> argv);

// The full path of this process's own program file; none when the system cannot tell.
std::optional<std::string> own_executable();

// This process's environment as "NAME=value" entries.
std::vector<std::string> current_environment();

// This process's environment ("NAME=value" entries) with `name` set to `value`.
std::vector<std::string> environment_with(std::string_view name, std::string_view value);

// Sets `name` to `value` in `environment`, replacing every entry of that name by one.
void set_variable(std::vector<std::string>& environment, std::string_view name,
                  std::string_view value);

}  // namespace kestrin::platform
