#pragma once
// The parallel directory scanner.

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/fs.h"
#include "scanner/node.h"

namespace kestrin::scanner {

class NotedNames;

// Shared by every task of one scan (and by the progress reporter, which reads the counts).
struct ScanCounters {
  std::atomic<std::uint64_t> entries{0};  // listing entries met
  std::atomic<std::uint64_t> errors{0};   // folders not listable + entries whose metadata failed
  // Allocated bytes measured so far, for progress: an inode with N names adds 1/N of its bytes at
  // each, so the count never passes the size the walk ends at and falls short of it only by the
  // names of linked inodes that lie outside the folder (and under N bytes for each such inode).
  // What a mount point holds and what is left out are not counted.
  std::atomic<std::uint64_t> bytes{0};
  // Read only by the scanner, before every entry: on a cache line of its own, apart from the
  // counts that the scan's threads write.
  alignas(64) std::atomic<bool> cancel{false};
  // Set by scan_dir, before the walk spreads: true when the root's listing was read from the disk,
  // so the rest of the walk ran in the pool for a scan that waits on it.
  bool from_disk = false;
  // Set by scan_dir for a walk read from the disk: how many of its folders were listed at once
  // when it ended (the count its ramp had reached); 0 for a walk from memory.
  int listing_limit = 0;
};

// Regular files at least this large get a node of their own.
inline constexpr std::uint64_t kLargeFileBytes = 104'857'600;

// Scans the folder at `path`, whose own metadata the caller read into `root` (a folder), into an
// unsorted tree. Never fails as a whole: unreadable parts are counted in `counters.errors`.
// Every folder counts an inode with several names among its entries once, wherever below it they
// are, as `du -sx` of that folder alone does (Node::links). A subfolder where a filesystem is
// mounted (or on another device than `root.dev`) is not entered: it is a node of size 0 with
// Node::mount_point set; the root itself may be a mount point. With a non-empty `skip_paths`,
// privacy-protected folders (by name, or by full path in the list) are left out. A set
// `counters.cancel` stops the walk early and leaves a partial tree. Blocks until the whole
// subtree is done; the calling thread need not belong to the task pool. With `noted`, every
// listed folder's Node::noted tells which of those names it holds. Most callers want scan_tree.
Node scan_dir(const std::string& path, const platform::Meta& root, ScanCounters& counters,
              std::span<const std::string> skip_paths = {}, const NotedNames* noted = nullptr);

// The name of the node of a scanned folder: its last component as text, or, when that is not a
// normal name (the root "/", a path ending in ".."), the whole path as text.
std::string root_name(std::string_view path);

// True when the last two components are "Library" then "Mobile Documents" or "CloudStorage".
bool is_cloud_root(std::string_view path);

}  // namespace kestrin::scanner
