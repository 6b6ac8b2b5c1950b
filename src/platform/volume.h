#pragma once
// Free and total space of the volume that holds a path, read from `df`, and what the volume itself
// says of its use. Runs on the command thread and touches no shared state.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace kestrin::platform {

struct DiskStats {
  std::uint64_t total = 0;  // bytes in the volume
  std::uint64_t free = 0;   // bytes available to the user
};

// Reads the output of `df -k`: the second line's fields 2 (size) and 4 (available), in KiB, with
// field 3 (used) checked but unused. None when a line, a field or a figure is missing or not an
// unsigned 64-bit decimal number (one leading "+" allowed), or when a product overflows.
std::optional<DiskStats> parse_df_output(std::string_view output);

// Runs `df -k` for `path` (no shell) and waits for it; none on every failure, including a df
// that cannot be started.
std::optional<DiskStats> disk_stats(std::string_view path);

// What the filesystem holding a folder reports of itself.
struct VolumeUse {
  // Bytes in use as the filesystem counts them, (f_blocks - f_bfree) x f_frsize of statvfs: its
  // files and folders, its own records and, where it has them, snapshots. Blocks reserved for
  // the administrator count as free here, as they do in statvfs.
  std::uint64_t used = 0;
  // Files may share blocks with other files or snapshots (a copy-on-write filesystem: btrfs,
  // ZFS, bcachefs, XFS made with reflinks), so removing one may give back less than its size.
  bool shares_blocks = false;
};

// Asks the filesystem that holds the folder `dir` (opened as a folder, links followed); needs no
// privilege. An error when it cannot be opened or asked.
Result<VolumeUse> volume_use(const std::string& dir);

}  // namespace kestrin::platform
