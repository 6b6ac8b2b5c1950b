// Which cleanup commands may run: the allowed programs, where they are looked for and the
// environment they run in. Apart from carrying a clean out (clean.cpp), so that what only asks
// whether a rule's command would run needs nothing of the Trash.

#include <algorithm>
#include <array>

#include "cleaner/clean.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "util/path.h"
#include "util/text.h"

namespace kestrin::cleaner {
namespace {

constexpr std::array<std::string_view, 4> kSystemProgramFolders = {
    "/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/bin"};
constexpr std::array<std::string_view, 3> kHomeProgramFolders = {".bun/bin", ".cargo/bin",
                                                                 ".local/bin"};
// On a cleanup program's PATH only, after the system folders: a cleanup program may call system
// helpers that live only here, where an owner program is never looked for.
constexpr std::string_view kSystemHelperFolder = "/usr/sbin";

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

std::vector<std::string> program_folders(std::string_view home) {
  std::vector<std::string> folders(kSystemProgramFolders.begin(), kSystemProgramFolders.end());
  for (std::string_view rel : kHomeProgramFolders) folders.push_back(util::path::join(home, rel));
  return folders;
}

bool program_installed(std::string_view name, std::string_view home) {
  for (const auto& folder : program_folders(home)) {
    const auto found = platform::exists(util::path::join(folder, name), platform::FollowLinks::yes);
    if (found.ok() && *found) return true;  // a failed look counts as absent
  }
  return false;
}

std::string augmented_path(std::string_view home) {
  std::vector<std::string> folders = program_folders(home);
  folders.insert(folders.begin() + kSystemProgramFolders.size(), std::string(kSystemHelperFolder));
  std::string out;
  for (const std::string& folder : folders) {
    if (!out.empty()) out.push_back(':');
    out.append(util::text::lossy_utf8(folder));
  }
  return out;
}

const std::vector<std::string>* runnable_command(const rules::Rule* rule, std::string_view home) {
  if (rule == nullptr || !rule->cleaner_cmd || rule->cleaner_cmd->empty()) return nullptr;
  const std::string& program = rule->cleaner_cmd->front();
  if (!is_allowed_cleaner(program) || !program_installed(program, home)) return nullptr;
  return &*rule->cleaner_cmd;
}

std::vector<std::string> cleaner_environment(std::string_view program, std::string_view home) {
  auto environment = platform::environment_with("PATH", augmented_path(home));
  if (program == "python3") platform::set_variable(environment, "PYTHONSAFEPATH", "1");
  return environment;
}

bool runs_cleaner(const rules::Rule* rule, std::string_view home) {
  return runnable_command(rule, home) != nullptr;
}

}  // namespace kestrin::cleaner
