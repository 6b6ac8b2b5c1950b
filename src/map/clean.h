#pragma once
// Cleaning one item of the stored map: every refusal, the cleanup (the owner's allowed command or
// the Trash, by cleaner::clean_item) and the correction of the map afterwards.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "cleaner/clean.h"
#include "map/stored_map.h"
#include "platform/process.h"
#include "scanner/scan.h"
#include "util/result.h"

namespace kestrin::map {

// What a clean needs of the job that runs it.
struct CleanJob {
  scanner::ScanCounters& totals;      // the rescan's counts are added here
  platform::ProcessStopper& stopper;  // ends the running cleanup program
  const std::atomic<bool>& closing;   // the application is ending: a stopped clean leaves the map
};

struct Cleaned {
  std::uint64_t freed = 0;  // what the map holds less at the item
  cleaner::Method method = cleaner::Method::trash;
  std::string detail;  // what was done, in words for the user
};

// The refusals of a clean of `path` that the stored map can tell, in order: no scan, a map read
// from a scan file, a path written with "." or "..", a path the map does not hold, the scan root,
// a mount point, a folder that could not be read, a protected place, an item the rules call your
// data or system-managed (or that lies inside such a place), an item inside a Trash, a Trash folder
// that its rule's own command does not empty (refused_as_a_trash), a folder that holds a mount
// point (in the tree, or in the system's table of mounts now), and a folder that holds a place that
// must not go with it (unless the Trash's own command empties it). Besides the map, only the table
// of mounts is read.
Status check_clean(const MapState& state, std::string_view path);

// The whole clean, blocking: check_clean, then finds the item on disk and checks that it is still
// the one scanned (same kind, the scan's device, no link on the way), runs the owner's allowed
// cleanup command (for at most cleaner::kCleanerTimeLimit) or moves the item to the Trash (checking
// it once more just before the move), then measures the item again in the map, and the home's
// Trash after a move there. Just before the command, and again just before the move, a folder is
// looked at afresh on disk (scanned again, and the table of mounts read again): a mount or a
// guarded place made since the scan refuses the clean as one in the tree does. The caller runs
// one clean at a time.
Result<Cleaned> clean(MapState& state, std::string_view path, const CleanJob& job);

}  // namespace kestrin::map
