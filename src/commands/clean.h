#pragma once
// Cleaning one item of the stored tree: the checks, the cleanup (the owner's allowed command or
// the Trash) and the correction of the tree, as a background job like a scan.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/app_state.h"
#include "commands/events.h"
#include "util/result.h"

namespace kestrin::commands {

// The `clean_path` command: makes the checks at once and answers with the first refusal
// ("a clean is already running" when one is), otherwise starts a job and returns. The job makes
// the checks again, cleans and corrects the tree, then sends "clean-done" with the outcome record
// or "clean-error" with the reason; exactly one of them per job. Other commands keep answering
// meanwhile.
Status start_clean(const AppHandle& app, std::string path);

// Ends the running job's cleanup program, with everything it started; the job then ends with
// "clean-error". Does nothing when no clean runs, or while the job is moving the item to the
// Trash (which is not cut short).
void cancel_clean(AppState& state);

// The whole clean, blocking, as the job runs it: refuses what must not be cleaned, runs the
// owner's allowed cleanup command (for at most cleaner::kCleanerTimeLimit) or moves the item to
// the Trash, then corrects the stored tree. The outcome's keys keep their order ("freed",
// "method", "detail"), hence an ordered JSON object.
Result<nlohmann::ordered_json> clean_path_command(AppState& state, std::string_view path);

}  // namespace kestrin::commands
