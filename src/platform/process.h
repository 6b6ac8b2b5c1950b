#pragma once
// Running a program without a shell: posix_spawnp with an explicit environment, standard input
// from /dev/null, standard output and error read together with poll() so that a chatty program
// cannot dead-lock on a full pipe. A program run this way leads a process group of its own, so
// that it can be ended together with everything it started.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace kestrin::platform {

// How much run_program keeps of each output stream: its first kKeptHead bytes and its last
// kKeptTail. What lies between is read and counted, never kept, so a program that floods its
// output costs this process a fixed amount of memory however much it writes.
inline constexpr std::size_t kKeptHead = std::size_t{8} * 1024;
inline constexpr std::size_t kKeptTail = std::size_t{8} * 1024;

// One output stream as run_program keeps it: the first `head` bytes and the last `tail`, and the
// count of the bytes between them. Holds at most head + 2 * tail bytes.
class KeptOutput {
 public:
  explicit KeptOutput(std::size_t head = kKeptHead, std::size_t tail = kKeptTail)
      : head_limit_(head), tail_limit_(tail) {}
  void append(std::string_view bytes);
  // The first part followed directly by the last: everything written, when nothing was dropped.
  std::string text() const;
  std::uint64_t dropped() const;

 private:
  std::size_t head_limit_;
  std::size_t tail_limit_;
  std::string head_;
  std::string tail_;  // trimmed to its last tail_limit_ bytes once it holds twice that
  std::uint64_t trimmed_ = 0;
};

struct ProcessOutput {
  bool exited = false;     // ended normally (not by a signal)
  int exit_code = -1;      // valid when `exited`
  bool timed_out = false;  // ended by us because it ran past its time limit
  bool stopped = false;    // ended by us through its ProcessStopper
  // What it wrote to standard output and error before it ended, as KeptOutput::text: whole when
  // nothing was dropped. A caller that parses the text checks that nothing was.
  std::string out;
  std::string err;
  std::uint64_t out_dropped = 0;  // bytes of standard output left out of `out`
  std::uint64_t err_dropped = 0;  // bytes of standard error left out of `err`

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
  // Of each of standard output and error, only the first this many bytes are kept and the rest
  // is read and counted as dropped. Zero: KeptOutput's first and last parts.
  std::size_t kept_bytes = 0;
};

// Starts argv[0] (looked up in the PATH of `environment`) with the remaining words as separate
// arguments, and waits until it ends: by itself, past `limits.time_limit`, or through
// `limits.stopper`; the last two end its whole process group. Once the program itself has
// ended, what its pipes already hold is read (up to 1 MiB of each, as much as a pipe holds) and the
// rest is not waited for, so a left-behind child that keeps them open, or keeps writing, cannot
// hold the caller. Both streams are read as they come and kept as KeptOutput keeps them. Fails only
// when the program cannot be started (or its working folder entered), with the system's description
// and " (os error N)".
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
