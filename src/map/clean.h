#pragma once
// Cleaning one item of the stored map: every refusal, the cleanup (the owner's allowed command or
// the Trash, by cleaner::clean_item) and the correction of the map afterwards.

#include <atomic>
#include <cstdint>
#include <optional>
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

// What a clean gave back, measured on the stored tree (never asked of the volume's free space,
// which every other writer moves too). B is the item's node before the clean, A what the rescan
// found there after it (none when the item is gone); a linked inode is "shared" in a node when
// its link count, as read, is above the names the node holds.
struct Cleaned {
  // size(B) - size(A), never below 0: what the map holds less at the item.
  std::uint64_t freed = 0;
  // Bytes the volume has back now. An owner's command: `freed` less the bytes of the linked
  // inodes that B held, A does not, and that were shared in B (names outside still keep them).
  // A move to the Trash renames on the same filesystem and gives back nothing, but for what an
  // owner's command that failed removed before the move: the unshared bytes of the item as looked
  // at just before the command less those just before the move.
  std::uint64_t reclaimed = 0;
  // Bytes that now wait in a Trash because of this clean and leave the disk when it is emptied:
  // for a move, the size of what was moved (as looked at just before the move; B for a file)
  // less its shared bytes; 0 for an owner's command.
  std::uint64_t in_trash = 0;
  cleaner::Method method = cleaner::Method::trash;
  std::string detail;  // what was done, in words for the user
  // After a move: the item's entry in the Trash (its folder/files/<name>), which restore puts back.
  std::optional<std::string> trash_entry;
};

// How a clean goes about it.
enum class CleanWay {
  as_ruled,  // the owner's command when the rule names one that may run, else the Trash
  to_trash,  // the Trash, whatever the rule says (after an owner's command that freed nothing)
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
// one clean at a time. An owner's command after which the item holds as much as before is told
// in the detail: "<command> ran but freed nothing".
Result<Cleaned> clean(MapState& state, std::string_view path, const CleanJob& job,
                      CleanWay way = CleanWay::as_ruled);

// The home's Trash measured again in the map (or added to it, when a move made it), so that it
// shows what it holds now. Nothing happens when the map's root does not hold it.
void remeasure_the_trash(MapState& state, scanner::ScanCounters& totals, const std::string& root);

// What a restore did.
struct Restored {
  std::string path;        // where the item is again
  std::uint64_t size = 0;  // its size there, as the map now holds it
};

// Puts back the item that a clean of `path` by this process moved to the Trash (MapState::moved),
// where it was: platform::restore_from_trash, never over anything. Then the map holds the item
// again, measured afresh, and the home's Trash measured again, as a refresh would find them.
// Refused, with nothing moved, for a path this process did not move to the Trash ("<path> was
// not moved to the Trash by Kestrin."), and for platform::restore_from_trash's refusals; the note
// of the move is kept until the item is back or the Trash no longer holds it. The caller runs it
// under the clean lock.
Result<Restored> restore(MapState& state, std::string_view path, scanner::ScanCounters& totals);

}  // namespace kestrin::map
