// Which cleanup commands may run: the allowed programs, found where owners are found
// (platform::find_program), and the environment they run in. Apart from carrying a clean out
// (clean.cpp), so that what only asks whether a rule's command would run needs nothing of the
// Trash.

#include <algorithm>
#include <array>

#include "cleaner/clean.h"
#include "platform/installed.h"
#include "platform/process.h"
#include "util/text.h"

namespace kestrin::cleaner {
namespace {

// The only programs a rule's cleanup command may start. Compared byte for byte, so a name with a
// "/" (a path to some other program) never qualifies.
// "gio" empties the Trash (gio trash --empty); "flatpak" removes runtimes no application uses.
constexpr std::array<std::string_view, 15> kAllowedCleaners = {
    "uv",    "go",    "npm",    "bun",    "pip",     "yarn", "pnpm",   "brew",
    "conda", "xcrun", "docker", "tmutil", "python3", "gio",  "flatpak"};

bool is_allowed_cleaner(std::string_view program) {
  return std::find(kAllowedCleaners.begin(), kAllowedCleaners.end(), program) !=
         kAllowedCleaners.end();
}

}  // namespace

std::string augmented_path(const platform::ProgramPlaces& places) {
  std::string out;
  for (const std::string& folder : platform::program_folders(places)) {
    if (!out.empty()) out.push_back(':');
    out.append(util::text::lossy_utf8(folder));
  }
  return out;
}

std::optional<std::vector<std::string>> runnable_command(const rules::Rule* rule,
                                                         const platform::ProgramPlaces& places) {
  if (rule == nullptr || !rule->cleaner_cmd || rule->cleaner_cmd->empty()) return std::nullopt;
  const std::string& program = rule->cleaner_cmd->front();
  if (!is_allowed_cleaner(program)) return std::nullopt;
  auto found = platform::find_program(program, places);
  if (!found) return std::nullopt;
  std::vector<std::string> command = *rule->cleaner_cmd;
  command.front() = std::move(*found);
  return command;
}

std::optional<std::string> missing_cleaner(const rules::Rule* rule,
                                           const platform::ProgramPlaces& places) {
  if (rule == nullptr || !rule->cleaner_cmd || rule->cleaner_cmd->empty()) return std::nullopt;
  const std::string& program = rule->cleaner_cmd->front();
  if (!is_allowed_cleaner(program) || platform::find_program(program, places)) return std::nullopt;
  return program;
}

std::vector<std::string> cleaner_environment(std::string_view program,
                                             const platform::ProgramPlaces& places) {
  auto environment = platform::environment_with("PATH", augmented_path(places));
  if (program == "python3") platform::set_variable(environment, "PYTHONSAFEPATH", "1");
  return environment;
}

bool runs_cleaner(const rules::Rule* rule, const platform::ProgramPlaces& places) {
  return runnable_command(rule, places).has_value();
}

}  // namespace kestrin::cleaner
