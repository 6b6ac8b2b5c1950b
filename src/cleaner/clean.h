#pragma once
// Carrying out a clean: the owner's own cleanup command when it may and can be run, otherwise a
// move to the Trash. Nothing here deletes anything itself.

#include <string>
#include <string_view>
#include <vector>

#include "rules/rules.h"
#include "util/result.h"

namespace kestrin::cleaner {

// The folders where owner programs and cleanup programs are looked for, in search order.
std::vector<std::string> program_folders(std::string_view home);

// True when an entry named `name` (of any kind) exists in one of the program folders; links are
// followed, so a dangling link does not count.
bool program_installed(std::string_view name, std::string_view home);

// The PATH a cleanup program runs with: the system folders (with /usr/sbin) and the user's own
// tool folders under `home`.
std::string augmented_path(std::string_view home);

struct CleanDone {
  std::string method;  // "trash" or "official-cleaner"
  std::string detail;  // what was done, in words for the user
};

// Cleans `path`, which the caller has already checked may be cleaned: runs `rule`'s cleanup
// command when it names an allowed program that is installed (falling back to the Trash when the
// command fails), otherwise moves the item to the Trash. `rule` may be null. Blocks until the
// command ends (no time limit). On failure the item is unchanged, except when a command ran and
// failed and then the Trash refused the item.
Result<CleanDone> clean_item(std::string_view path, const rules::Rule* rule, std::string_view home);

}  // namespace kestrin::cleaner
