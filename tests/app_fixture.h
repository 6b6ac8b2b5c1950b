#pragma once
// Building an AppState for command tests: the built-in rules pack, optionally followed by extra
// rules written as TOML, compiled for a scratch home; and storing a real scan in it.

#include <memory>
#include <string>
#include <string_view>

#include "commands/app_state.h"

namespace kestrin::testing {

std::unique_ptr<commands::AppState> make_state(const std::string& home, std::string_view extra_rules = {});

// Scans `root` with the real scanner and stores the sorted tree and its root, as a scan job does.
void store_scan(commands::AppState& state, const std::string& root);

// One [[rule]] table. `fields` holds the TOML lines after `pattern` (name, what, safety...).
std::string rule_toml(std::string_view pattern, std::string_view fields);

}  // namespace kestrin::testing
