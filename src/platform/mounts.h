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

// Whether the folder `dir` is where a whole filesystem is mounted: the last mount the table lists
// at its real path (the one on top) shows that filesystem from its own top folder, not a folder
// inside it as a bind mount of a folder or a btrfs subvolume does. Then every byte the volume
// counts as used lies below `dir` or is the filesystem's own. An error when the table or the
// real path cannot be read.
Result<bool> is_volume_top(const std::string& dir);

// One line of a mount table: the folder of the filesystem shown (its own top is "/") and where.
struct MountEntry {
  std::string root;
  std::string point;
};

// The mounts that a table in the form of Linux's /proc/self/mountinfo lists, in its order, with
// their escapes decoded (a space is written \040, a backslash \134). A line without a mount point
// is passed over.
std::vector<MountEntry> mountinfo_entries(std::string_view table);

// The mount points of mountinfo_entries, in the same order.
std::vector<std::string> mountinfo_mount_points(std::string_view table);

}  // namespace kestrin::platform
