#include "cleaner/clean.h"

#include <algorithm>
#include <array>

#include "platform/fs.h"
#include "platform/process.h"
#include "platform/trash.h"
#include "util/path.h"
#include "util/text.h"

namespace kestrin::cleaner {
namespace {

constexpr std::array<std::string_view, 4> kSystemProgramFolders = {
    "/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/bin"};
constexpr std::array<std::string_view, 3> kHomeProgramFolders = {".bun/bin", ".cargo/bin",
                                                                 ".local/bin"};

// The only programs a rule's cleanup command may start. Compared byte for byte, so a name with a
// "/" (a path to some other program) never qualifies.
// "gio" empties the Trash (gio trash --empty); "flatpak" removes runtimes no application uses.
constexpr std::array<std::string_view, 15> kAllowedCleaners = {
    "uv",    "go",    "npm",    "bun",    "pip",     "yarn", "pnpm",   "brew",
    "conda", "xcrun", "docker", "tmutil", "python3", "gio",  "flatpak"};

constexpr std::size_t kExcerptChars = 200;
constexpr std::string_view kTrashDetail = "moved to Trash — restore anytime until you empty it";

bool is_allowed_cleaner(std::string_view program) {
  return std::find(kAllowedCleaners.begin(), kAllowedCleaners.end(), program) !=
         kAllowedCleaners.end();
}

std::string joined_words(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& word : words) {
    if (!out.empty()) out.push_back(' ');
    out.append(word);
  }
  return out;
}

// The rule's cleanup command when it may run here: an allowed program that is installed.
const std::vector<std::string>* runnable_command(const rules::Rule* rule, std::string_view home) {
  if (rule == nullptr || !rule->cleaner_cmd || rule->cleaner_cmd->empty()) return nullptr;
  const std::string& program = rule->cleaner_cmd->front();
  if (!is_allowed_cleaner(program) || !program_installed(program, home)) return nullptr;
  return &*rule->cleaner_cmd;
}

// Cleanup programs start here, never in whatever folder Kestrin was started from: a tool reads
// settings (and Python modules) from the folder it runs in.
constexpr std::string_view kNeutralFolder = "/";

// The user's environment with the augmented PATH. Python also gets PYTHONSAFEPATH, so `-m`
// does not put its working folder first on the module path.
std::vector<std::string> cleaner_environment(std::string_view program, std::string_view home) {
  auto environment = platform::environment_with("PATH", augmented_path(home));
  if (program == "python3") platform::set_variable(environment, "PYTHONSAFEPATH", "1");
  return environment;
}

std::string timed_out_text(std::chrono::milliseconds limit) {
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(limit).count();
  if (minutes >= 1)
    return "did not finish within " + std::to_string(minutes) +
           (minutes == 1 ? " minute" : " minutes");
  return "did not finish within " + std::to_string(limit.count()) + " ms";
}

}  // namespace

// Twin of augmented_path, which adds /usr/sbin for the helpers a cleanup program may call.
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

// Twin of program_folders: the same folders, plus /usr/sbin, because a cleanup program may call
// system helpers that live only there (where an owner program is never looked for).
std::string augmented_path(std::string_view home) {
  std::string out = "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin";
  for (std::string_view rel : kHomeProgramFolders) {
    out.push_back(':');
    out.append(util::text::lossy_utf8(util::path::join(home, rel)));
  }
  return out;
}

bool runs_cleaner(const rules::Rule* rule, std::string_view home) {
  return runnable_command(rule, home) != nullptr;
}

Result<CleanDone> clean_item(std::string_view path, const rules::Rule* rule, std::string_view home,
                             const CleanGuards& guards) {
  const std::string item(path);
  // The guard's refusal is the clean's error as it stands; the Trash's own failure is worded by
  // the caller of this.
  const auto guard = [&]() -> Status {
    return guards.before_trash ? guards.before_trash() : Status(Done{});
  };

  const auto* command = runnable_command(rule, home);
  if (command == nullptr) {
    if (auto allowed = guard(); !allowed) return Error{allowed.error()};
    if (auto moved = platform::move_to_trash(item); !moved)
      return Error{"couldn't move to Trash: " + moved.error()};
    return CleanDone{"trash", std::string(kTrashDetail)};
  }

  if (guards.stopper != nullptr && guards.stopper->stopped())
    return Error{std::string(kCleanStopped)};
  const platform::RunLimits limits{std::string(kNeutralFolder), guards.time_limit, guards.stopper};
  auto ran = platform::run_program(*command, cleaner_environment(command->front(), home), limits);
  if (!ran) return Error{"failed to run " + command->front() + ": " + ran.error()};
  if (ran->stopped) return Error{std::string(kCleanStopped)};
  if (ran->succeeded())
    return CleanDone{"official-cleaner",
                     rule->cleaner_display ? *rule->cleaner_display : joined_words(*command)};

  const std::string excerpt = util::text::first_chars(
      ran->timed_out ? timed_out_text(guards.time_limit) : util::text::lossy_utf8(ran->err),
      kExcerptChars);
  if (auto allowed = guard(); !allowed) return Error{allowed.error()};
  if (auto moved = platform::move_to_trash(item); !moved)
    return Error{"cleaner failed (" + excerpt + ") and Trash move also failed: " + moved.error()};
  return CleanDone{"trash", "official cleaner failed (" + excerpt + "); moved to Trash instead"};
}

}  // namespace kestrin::cleaner
