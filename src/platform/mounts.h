#pragma once
// The system's table of mounts: where a filesystem is mounted inside a folder. The scan reads it
// where entry metadata does not mark mount points (mount_roots_marked in platform/fs.h); a clean
// reads it afresh, since a mount made after the scan rides along with any move.

#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace kestrin::platform {

// The folders where a filesystem is mounted strictly inside the folder `root` (not `root`
// itself), in the table's order, each written as `root` joined with its path below it. The table
// names real paths, so `root` is compared by its real path. An error when the table or `root`'s
// real path cannot be read.
Result<std::vector<std::string>> mounts_inside(const std::string& root);

// The mount points that a table in the form of Linux's /proc/self/mountinfo lists, in its order,
// with its escapes decoded (a space is written \040, a backslash \134). A line without a mount
// point is passed over.
std::vector<std::string> mountinfo_mount_points(std::string_view table);

}  // namespace kestrin::platform
