#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/app_state.h"
#include "util/result.h"

namespace kestrin::commands {

// The `explain` command: what the detail panel says about `path` ("no scan yet",
// "path not in tree" on failure). The record's keys keep the order the page documents, hence an
// ordered JSON object. Holds the tree's read lock for the whole call, file-system queries
// included.
Result<nlohmann::ordered_json> explain_command(const AppState& state, std::string_view path);

}  // namespace kestrin::commands
