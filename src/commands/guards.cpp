/*
 * Answers two questions about a path by handing it to the cleaner and platform layers; one match
 * among the home's forms protects it.
 */
#include "commands/guards.h"

#include "cleaner/protected.h"
#include "platform/trash.h"

namespace kestrin::commands {

bool is_protected(const AppState& state, std::string_view path) {
  return cleaner::is_protected(path, state.home) || cleaner::is_protected(path, state.home_real);
}

bool inside_a_trash(std::string_view path) {
  return platform::trash_place(path) == platform::TrashPlace::inside;
}

}  // namespace kestrin::commands
