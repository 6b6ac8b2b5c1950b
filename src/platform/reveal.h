#pragma once
// Showing an item in the desktop's file manager.

#include <string_view>

#include "util/result.h"

namespace kestrin::platform {

// Shows `path` selected in the file manager: the desktop's FileManager1 service over D-Bus, or,
// where none answers, `xdg-open` on a folder (started, not waited for): the item when it is a
// folder, else the folder that holds it. Either folder must be reached from "/" without a
// symbolic link on the way, and the item's own folder must be one (the item itself need not
// exist); otherwise nothing is started and the error is the system's (ENOTDIR, ELOOP, ENOENT).
// Fails also when xdg-open cannot be started. Runs on the command thread.
Status reveal(std::string_view path);

}  // namespace kestrin::platform
