#pragma once
// The guard-rails that explain (to decide whether to offer a clean) and clean_path (to refuse
// one) share.

#include <optional>
#include <string>
#include <string_view>

#include "commands/app_state.h"
#include "scanner/node.h"

namespace kestrin::commands {

// A protected location, with the home compared in both its given and its real form.
bool is_protected(const AppState& state, std::string_view path);

// True for anything inside a Trash folder: it has been thrown away already, and the Trash is
// emptied as a whole.
bool inside_a_trash(std::string_view path);

// The path of the first place inside the folder `node` (at `path`, in the stored tree) that must
// not go with it: a protected location, or one whose own rule is your-files or system. Looks at
// most kGuardDepth levels down and at most kGuardNodes nodes, nearest first; none when it finds
// nothing. Call with the tree's read lock held.
inline constexpr int kGuardDepth = 4;
inline constexpr std::size_t kGuardNodes = 20'000;
std::optional<std::string> guarded_inside(const AppState& state, const scanner::Node& node,
                                          std::string_view path);

}  // namespace kestrin::commands
