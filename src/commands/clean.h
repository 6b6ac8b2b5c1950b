#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/app_state.h"
#include "util/result.h"

namespace kestrin::commands {

// The `clean_path` command: refuses what must not be cleaned, runs the owner's allowed cleanup
// command or moves the item to the Trash, then corrects the stored tree. Runs on the command
// thread and may take long (a cleanup program has no time limit). The outcome's keys keep their
// order ("freed", "method", "detail"), hence an ordered JSON object.
Result<nlohmann::ordered_json> clean_path_command(AppState& state, std::string_view path);

}  // namespace kestrin::commands
