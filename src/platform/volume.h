#pragma once
// What the filesystem that holds a folder says of itself: its size, the space left to write, its
// use and whether its files may share blocks, asked by system calls alone (no program runs).
// Touches no shared state, but blocks for as long as the filesystem does: a network filesystem
// whose server is gone can keep the call waiting without end, so the command layer asks it on a
// thread of its own (commands/volume_probes.h).

#include <cstdint>
#include <string>

#include "util/result.h"

namespace kestrin::platform {

// The figures of statvfs in bytes, each a count of f_frsize blocks, as GNU df shows them.
struct DiskStats {
  std::uint64_t total = 0;  // f_blocks: the whole volume, df's "Size"
  // f_bavail: what the user may still write, df's "Avail". Blocks reserved for the administrator
  // are not in it, so total - used - free is the reserve.
  std::uint64_t free = 0;
  // f_blocks - f_bfree: bytes in use as the filesystem counts them, df's "Used": its files and
  // folders, its own records and, where it has them, snapshots.
  std::uint64_t used = 0;
  // Files may share blocks with other files or snapshots (a copy-on-write filesystem: btrfs,
  // ZFS, bcachefs, XFS made with reflinks), so removing one may give back less than its size.
  bool shares_blocks = false;
};

// Asks the filesystem that holds the folder `dir` (opened as a folder, links followed); needs no
// privilege. An error when it cannot be opened or asked, or when a figure does not fit 64 bits.
Result<DiskStats> disk_stats(const std::string& dir);

}  // namespace kestrin::platform
