#include "cleaner/clean.h"

#include "platform/process.h"
#include "platform/trash.h"
#include "util/text.h"

namespace kestrin::cleaner {
namespace {

constexpr std::size_t kExcerptChars = 200;
constexpr std::string_view kTrashDetail = "moved to Trash — restore anytime until you empty it";

std::string joined_words(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& word : words) {
    if (!out.empty()) out.push_back(' ');
    out.append(word);
  }
  return out;
}

// Cleanup programs start here, never in whatever folder Kestrin was started from: a tool reads
// settings (and Python modules) from the folder it runs in.
constexpr std::string_view kNeutralFolder = "/";

std::string timed_out_text(std::chrono::milliseconds limit) {
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(limit).count();
  if (minutes >= 1)
    return "did not finish within " + std::to_string(minutes) +
           (minutes == 1 ? " minute" : " minutes");
  return "did not finish within " + std::to_string(limit.count()) + " ms";
}

}  // namespace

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
    return CleanDone{Method::trash, std::string(kTrashDetail)};
  }

  if (guards.stopper != nullptr && guards.stopper->stopped())
    return Error{std::string(kCleanStopped)};
  const platform::RunLimits limits{std::string(kNeutralFolder), guards.time_limit, guards.stopper};
  auto ran = platform::run_program(*command, cleaner_environment(command->front(), home), limits);
  if (!ran) return Error{"failed to run " + command->front() + ": " + ran.error()};
  if (ran->stopped) return Error{std::string(kCleanStopped)};
  if (ran->succeeded())
    return CleanDone{Method::owner_command,
                     rule->cleaner_display ? *rule->cleaner_display : joined_words(*command)};

  const std::string excerpt = util::text::first_chars(
      ran->timed_out ? timed_out_text(guards.time_limit) : util::text::one_line(ran->err),
      kExcerptChars);
  if (auto allowed = guard(); !allowed) return Error{allowed.error()};
  if (auto moved = platform::move_to_trash(item); !moved)
    return Error{"cleaner failed (" + excerpt + ") and Trash move also failed: " + moved.error()};
  return CleanDone{Method::trash,
                   "official cleaner failed (" + excerpt + "); moved to Trash instead"};
}

}  // namespace kestrin::cleaner
