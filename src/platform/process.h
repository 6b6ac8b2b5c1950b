#pragma once
// Running a program without a shell: posix_spawnp with an explicit environment, standard input
// from /dev/null, standard output and error read together with poll() so that a chatty program
// cannot dead-lock on a full pipe. The call waits for the program to end (no time limit).

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace kestrin::platform {

struct ProcessOutput {
  bool exited = false;  // ended normally (not by a signal)
  int exit_code = -1;   // valid when `exited`
  std::string out;      // everything written to standard output
  std::string err;      // everything written to standard error

  bool succeeded() const { return exited && exit_code == 0; }
};

// Starts argv[0] (looked up in the PATH of `environment`) with the remaining words as separate
// arguments. Fails only when the program cannot be started, with the system's description and
// " (os error N)".
Result<ProcessOutput> run_program(std::span<const std::string> argv,
                                  std::span<const std::string> environment);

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

}  // namespace kestrin::platform
