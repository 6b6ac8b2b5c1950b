#pragma once
// Measuring one item of the stored tree again and correcting the tree with what is there now:
// after a clean, and when the page asks for a folder to be refreshed.

#include <cstdint>
#include <string>
#include <string_view>

#include "map/stored_map.h"
#include "scanner/scan.h"
#include "util/result.h"

namespace kestrin::map {

inline constexpr std::string_view kChangedSinceScan =
    "This item changed on disk since the scan — scan again before cleaning it.";
inline constexpr std::string_view kFromScanFile =
    "This map was read from a scan file — it can be looked at, not changed. Scan a folder of "
    "this computer to clean it.";

// `p` without trailing separators, so that a status query without link-following looks at the
// entry itself and not, through a trailing "/", at the folder a link points to.
std::string_view without_trailing_separators(std::string_view p);

// Where the item that `p` names in the tree scanned from `root` is on disk now. The tree and the
// page know names only as text, so a component that holds U+FFFD may stand for a name that is
// not UTF-8: it is looked up in its folder, and when several names there read the same nobody can
// tell which was meant (an error). Every folder on the way below the root (the root included) must
// still be a folder: one that was swapped for a symbolic link since the scan would lead out of the
// scanned tree (kChangedSinceScan, of kind ErrorKind::changed).
Result<std::string> disk_path(const std::string& root, std::string_view p);

// The sizes of an item before and after remeasure_in_tree.
struct Remeasured {
  std::uint64_t before = 0;  // in the stored tree; 0 when the tree had no node for it
  std::uint64_t after = 0;   // on disk now; 0 when nothing is there any more
  // Of before - after, the bytes that names outside the item keep on the disk: each linked inode
  // the old node held and the new one does not, whose link count (as the tree had it) is above
  // the names the old node held.
  std::uint64_t still_linked = 0;
};

// Measures the item `p` (on disk at `on_disk`) afresh and puts the result in the stored tree in
// place of its node, correcting every folder above it: a folder is rescanned, anything else
// becomes a node of its own size (a link is not followed), and an item that is gone leaves the
// tree. The rescan has counters of its own (a cancel meant for a scan job must not cut it short)
// and adds its counts to `totals` afterwards. Holds the map's write lock for the whole update,
// rescan included, so no view sees a half-updated tree. The scan root is replaced only by a
// folder that can be read; otherwise the tree stays as it was.
// `left` says what became of the linked names the item lost (scanner::replace_node).
Remeasured remeasure_in_tree(MapState& state, scanner::ScanCounters& totals, std::string_view p,
                             const std::string& on_disk,
                             scanner::LeftNames left = scanner::LeftNames::elsewhere);

// Puts into the stored tree the outermost folder on the way to `p` that the tree lacks (a folder
// made since the scan, such as a Trash that a clean's move created), measured afresh, when it is
// a folder on the scan's device; the folders above it grow by its size. Returns the size added: 0
// when the tree holds `p` already or nothing was added. The rescan's counts are added to `totals`.
// Holds the map's write lock throughout.
std::uint64_t add_to_tree(MapState& state, scanner::ScanCounters& totals, std::string_view p);

// Puts the item `p` (on disk at `on_disk`), back in its folder after the clean took it away,
// measured afresh as remeasure_in_tree measures, and the folders above it grow by its size; an
// item the tree still holds is measured again in place. Returns its size in the tree: 0 when the
// tree holds neither it nor its folder (another folder was scanned since). Holds the map's write
// lock while it measures.
std::uint64_t put_back_in_tree(MapState& state, scanner::ScanCounters& totals, std::string_view p,
                               const std::string& on_disk);

// Scans the folder `path` of the stored tree again, puts what is there now in place of its node
// and corrects every folder above it, as a clean does after its cleanup. Answers the folder's new
// size: 0 when it is gone, and then it has left the tree. Refused before any scan, for a tree read
// from a scan file, for a path the tree does not hold and for an item that is not a folder. The
// scan root refreshes the whole tree in place.
Result<std::uint64_t> refresh_folder(MapState& state, scanner::ScanCounters& totals,
                                     std::string_view path);

}  // namespace kestrin::map
