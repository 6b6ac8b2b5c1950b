#pragma once

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/app_state.h"
#include "util/result.h"

namespace kestrin::commands {

// The `subtree` command: the view of the stored node at `path` ("no scan yet" before the first
// scan, "path not in tree" when the path names nothing in it), with `depth` and `top` clamped
// to the view limits.
// Holds the tree's read lock while building, and the root's only to copy the root path.
Result<nlohmann::ordered_json> subtree_command(const AppState& state, std::string_view path,
                                               std::uint32_t depth, std::uint64_t top);

}  // namespace kestrin::commands
