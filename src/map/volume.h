#pragma once
// What the volume of the stored map says beside the scan: whether its files may share blocks, and
// how much of its used space the scan did not see.

#include <cstdint>
#include <optional>
#include <string_view>

#include "map/stored_map.h"

namespace kestrin::map {

struct VolumeNotes {
  // The volume may share blocks between files, copies and snapshots: a clean may free less than
  // the size shown (platform::VolumeUse::shares_blocks).
  bool shares_blocks = false;
  // The volume's used bytes less the scanned tree's size, never below 0: other users' files,
  // places that could not be read, the filesystem's own records, snapshots. Only for `path`
  // equal to the root of a tree scanned on this computer where a whole filesystem is mounted
  // (platform::is_volume_top); otherwise none, as the volume then holds more than the scan could
  // reach.
  std::optional<std::uint64_t> unseen;
};

// The notes for the folder `path`, asked of its filesystem now. Holds the map's read lock only to
// copy the root, its size and where the tree came from; the volume is asked outside it. A folder
// that cannot be asked has no notes.
VolumeNotes volume_notes(const MapState& state, std::string_view path);

}  // namespace kestrin::map
