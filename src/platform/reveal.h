#pragma once
// Showing an item in the desktop's file manager.

#include <string_view>

#include "util/result.h"

namespace kestrin::platform {

// Shows `path` selected in the file manager: the desktop's FileManager1 service over D-Bus, or,
// where none answers, `xdg-open` on the item's folder (started, not waited for). Does not check
// that the path exists. Fails only when xdg-open cannot be started. Runs on the command thread.
Status reveal(std::string_view path);

}  // namespace kestrin::platform
