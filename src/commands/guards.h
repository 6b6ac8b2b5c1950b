#pragma once
// The guard-rails that explain (to decide whether to offer a clean) and clean_path (to refuse
// one) share.

#include <string_view>

#include "commands/app_state.h"

namespace kestrin::commands {

// A protected location, with the home compared in both its given and its real form.
bool is_protected(const AppState& state, std::string_view path);

// True for anything inside a Trash folder: it has been thrown away already, and the Trash is
// emptied as a whole.
bool inside_a_trash(std::string_view path);

}  // namespace kestrin::commands
