#pragma once
// Clean jobs: cleaning one item of the stored map (map::clean) in the background, like a scan.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/app_state.h"
#include "commands/events.h"
#include "map/clean.h"
#include "util/result.h"

namespace kestrin::commands {

// The `clean_path` command: makes the checks at once and answers with the first refusal
// ("a clean is already running" when one is), otherwise starts a job and returns. The job makes
// the checks again, cleans and corrects the tree, then sends "clean-done" with the outcome record
// or "clean-error" with the reason; exactly one of them per job. Other commands keep answering
// meanwhile. `way` to_trash moves the item to the Trash whatever its rule says.
Status start_clean(const AppHandle& app, std::string path,
                   map::CleanWay way = map::CleanWay::as_ruled);

// Ends the running job's cleanup program, with everything it started; the job then ends with
// "clean-error". Does nothing when no clean runs, or while the job is moving the item to the
// Trash (which is not cut short).
void cancel_clean(AppState& state);

// The whole clean, blocking, as the job runs it, under the clean lock: map::clean, with the
// outcome as its record (records.h's clean_record).
Result<nlohmann::ordered_json> clean_path_command(AppState& state, std::string_view path,
                                                  map::CleanWay way = map::CleanWay::as_ruled);

// The `restore` command: puts back what a clean of `path` moved to the Trash (map::restore),
// answering with restore_record. Refused at once while a clean or a scan runs, and with
// map::restore's refusals; blocks only for the rename and the measure of the item.
Result<nlohmann::ordered_json> restore_command(AppState& state, std::string_view path);

}  // namespace kestrin::commands
