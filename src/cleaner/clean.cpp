#include "cleaner/clean.h"

#include <utility>

#include "cleaner/locate.h"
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

// Opens the item for the move, lets the guard look at what was opened, and moves exactly that.
// The guard's refusal and a failure that tells all itself (ErrorKind::changed, unrecorded) come
// back as they are; any other failure of the Trash is worded by `worded`.
Result<platform::Trashed> move_checked(
    const std::string& path, const CleanGuards& guards,
    const std::function<std::string(const std::string&)>& worded) {
  auto item = platform::open_trash_item(path);
  if (item && guards.before_trash)
    if (auto allowed = guards.before_trash(*item); !allowed)
      return Error{allowed.error(), allowed.error_kind()};
  auto moved = item ? platform::move_to_trash(*item)
                    : Result<platform::Trashed>(Error{item.error(), item.error_kind()});
  if (moved || moved.error_kind() != ErrorKind::failed) return moved;
  return Error{worded(moved.error())};
}

}  // namespace

Result<CleanDone> clean_item(std::string_view path, const rules::Rule* rule,
                             const platform::ProgramPlaces& places, const CleanGuards& guards) {
  const std::string item(path);
  const auto as_error = [](const Result<platform::Trashed>& failed) {
    return Error{failed.error(), failed.error_kind()};
  };

  // A move before any command ran: the item is whole.
  const auto to_trash = [&](std::string detail) -> Result<CleanDone> {
    auto moved = move_checked(
        item, guards, [](const std::string& why) { return "couldn't move to Trash: " + why; });
    if (!moved) return as_error(moved);
    return CleanDone{Method::trash, std::move(detail), false, std::move(*moved)};
  };

  const auto command = runnable_command(rule, places);
  if (!command) return to_trash(std::string(kTrashDetail));

  if (guards.stopper != nullptr && guards.stopper->stopped())
    return Error{std::string(kCleanStopped)};
  // A tool's settings can point its command at another folder: then it never runs.
  const Located located = locate_cleaner(*rule, command->front(), item, places, guards);
  if (located.place == Place::stopped) return Error{std::string(kCleanStopped)};
  if (located.place != Place::the_item) return to_trash(not_here_detail(*rule, located));
  const platform::RunLimits limits{std::string(kNeutralFolder), guards.time_limit, guards.stopper};
  const std::string& word = rule->cleaner_cmd->front();
  auto ran = platform::run_program(*command, cleaner_environment(word, places), limits);
  if (!ran) return Error{"failed to run " + word + ": " + ran.error()};
  if (ran->stopped) return Error{std::string(kCleanStopped)};
  if (ran->succeeded())
    return CleanDone{
        Method::owner_command,
        rule->cleaner_display ? *rule->cleaner_display : joined_words(*rule->cleaner_cmd), false,
        std::nullopt};

  const std::string excerpt = util::text::first_chars(
      ran->timed_out ? timed_out_text(guards.time_limit) : util::text::one_line(ran->err),
      kExcerptChars);
  auto moved = move_checked(item, guards, [&](const std::string& why) {
    return "cleaner failed (" + excerpt + ") and Trash move also failed: " + why;
  });
  if (!moved) return as_error(moved);
  return CleanDone{Method::trash,
                   "official cleaner failed (" + excerpt + "); moved to Trash instead", true,
                   std::move(*moved)};
}

}  // namespace kestrin::cleaner
