#pragma once
// Carrying out a clean: the owner's own cleanup command when it may and can be run, otherwise a
// move to the Trash. Nothing here deletes anything itself.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/installed.h"
#include "platform/process.h"
#include "platform/trash.h"
#include "rules/rules.h"
#include "util/result.h"

namespace kestrin::cleaner {

// The PATH a cleanup program runs with: platform::program_folders, in their order, joined with
// ":" (invalid UTF-8 replaced).
std::string augmented_path(const platform::ProgramPlaces& places);

// `rule`'s cleanup command as clean_item would start it rather than go straight to the Trash: the
// rule has one, its program is an allowed cleaner, and platform::find_program finds it. Its first
// word is then the program's full path, so that what runs is the program that was checked. None
// otherwise (`rule` may be null).
std::optional<std::vector<std::string>> runnable_command(const rules::Rule* rule,
                                                         const platform::ProgramPlaces& places);

// Whether there is a runnable_command.
bool runs_cleaner(const rules::Rule* rule, const platform::ProgramPlaces& places);

// The program of `rule`'s cleanup command when it is an allowed cleaner that is not found, so
// that a clean moves the item to the Trash instead of running it ("pnpm"). None otherwise.
std::optional<std::string> missing_cleaner(const rules::Rule* rule,
                                           const platform::ProgramPlaces& places);

// The environment the cleanup program that a rule calls `program` runs in: the user's, with PATH
// set to augmented_path. Python also gets PYTHONSAFEPATH, so `-m` does not put its working folder
// first on the module path.
std::vector<std::string> cleaner_environment(std::string_view program,
                                             const platform::ProgramPlaces& places);

// How long an official cleaner may run before it is ended and the item goes to the Trash instead.
inline constexpr std::chrono::minutes kCleanerTimeLimit{5};

// How long a cleanup program may take to say which folder it cleans, and how much of its answer
// is read: a path, with room to spare. Past either it cannot say, and the item goes to the Trash.
inline constexpr std::chrono::seconds kLocateTimeLimit{5};
inline constexpr std::size_t kLocateAnswerBytes = 8192;

// The error of a clean whose cleanup program was ended through its stopper.
inline constexpr std::string_view kCleanStopped =
    "Cleaning stopped — the cleaner was ended before it finished, and nothing was moved to the "
    "Trash.";

// What may hold a clean back.
struct CleanGuards {
  // Asked just before the item is moved to the Trash, with the item as it was opened for the
  // move (what is moved is exactly that entry); an error refuses the move and is the clean's
  // error. None: no check.
  std::function<Status(const platform::TrashItem&)> before_trash;
  // Ends a running cleanup program (and keeps one from starting); may be null.
  platform::ProcessStopper* stopper = nullptr;
  std::chrono::milliseconds time_limit = kCleanerTimeLimit;
  std::chrono::milliseconds locate_time_limit = kLocateTimeLimit;
};

// How an item was cleaned.
enum class Method {
  owner_command,  // the owner's own cleanup command removed what it holds
  trash,          // it was moved to the Trash
};

struct CleanDone {
  Method method = Method::trash;
  std::string detail;  // what was done, in words for the user
  // A move after the owner's command ran and failed: the command may have removed a part first.
  bool command_failed_first = false;
  std::optional<platform::Trashed> trashed;  // where a move put the item
};

// Cleans `path`, which the caller has already checked may be cleaned: runs `rule`'s cleanup
// command when it names an allowed program that is installed and cleans this very item (see
// locate_cleaner; falling back to the Trash when it cleans another folder or cannot say, when
// the command fails or runs past `guards.time_limit`), otherwise moves the item to the Trash.
// `rule` may be null. The command runs in "/" with the user's environment, its PATH set to
// augmented_path and its program started by the full path that runnable_command found; Python
// is kept from importing modules from the folder it starts in. Blocks until the command ends. A
// stop fails the clean with kCleanStopped and moves nothing. On failure the item is unchanged,
// except when a command ran (it may have removed part of it). A move refused because the item
// changed (ErrorKind::changed) or because its record could not be written (ErrorKind::unrecorded)
// fails with that error as it stands.
Result<CleanDone> clean_item(std::string_view path, const rules::Rule* rule,
                             const platform::ProgramPlaces& places, const CleanGuards& guards = {});

}  // namespace kestrin::cleaner
