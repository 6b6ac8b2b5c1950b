/*
 * Finds a sibling program by probing two folders worked out from the running executable's own
 * path, then replaces the current process with it, so a successful launch never returns to the
 * caller.
 */
#include "app/programs.h"

#include <cstdlib>
#include <iostream>
#include <vector>

#include "platform/fs.h"
#include "platform/process.h"
#include "util/path.h"

namespace kestrin::app {

Result<std::string> own_program(std::string_view name) {
  const auto self = platform::own_executable();
  if (!self) return Error{"cannot tell where the kestrin program is"};
  const auto folder = util::path::parent(*self).value_or("/");
  // Outlives the loop so that the error can name the last path tried, the one in the helpers'
  // folder.
  std::string candidate;
  // KESTRIN_HELPERS_RELPATH, set by the build: the helpers' folder relative to the programs'.
  for (const std::string_view at :
       {std::string_view(), std::string_view(KESTRIN_HELPERS_RELPATH)}) {
    candidate =
        util::path::join(at.empty() ? std::string(folder) : util::path::join(folder, at), name);
    // A check that itself fails counts as not found, and the search moves on.
    const auto found = platform::exists(candidate, platform::FollowLinks::yes);
    if (found.ok() && *found) return candidate;
  }
  return Error{"the " + std::string(name) + " program is missing (" + candidate + ")"};
}

int become_program(std::string_view name, int argc, const char* const* argv) {
  const auto program = own_program(name);
  if (!program) {
    std::cerr << "the application failed to run: " << program.error() << '\n';
    return EXIT_FAILURE;
  }
  std::vector<std::string> args = {*program};
  // Starts at 1 because the full path already stands in for argv[0]: {"kestrin-window", "--free"}
  // becomes {path, "--free"}.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  const Error failed = platform::replace_process(*program, args);  // returns only on failure
  std::cerr << "the application failed to run: " << *program << ": " << failed.message << '\n';
  return EXIT_FAILURE;
}

}  // namespace kestrin::app
