#pragma once
// What the volume of the stored map says beside the scan: whether its files may share blocks, and
// how much of its used space the scan did not see.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "map/stored_map.h"
#include "platform/volume.h"

namespace kestrin::map {

// Everything `disk_stats` asks of the filesystem about a folder, asked together.
struct VolumeFacts {
  platform::DiskStats stats;
  bool top = false;  // a whole filesystem is mounted at the folder (platform::is_volume_top)
};

// Asks the filesystem that holds the folder `dir`. Reads no map state; blocks as long as the
// filesystem does, so it is asked off the command thread (commands/volume_probes.h). An error
// when the folder cannot be asked; a folder whose mount cannot be told is no volume's top.
Result<VolumeFacts> ask_volume(const std::string& dir);

struct VolumeNotes {
  // The volume may share blocks between files, copies and snapshots: a clean may free less than
  // the size shown (platform::DiskStats::shares_blocks).
  bool shares_blocks = false;
  // The volume's used bytes less the scanned tree's size, never below 0: other users' files,
  // places that could not be read, the filesystem's own records, snapshots. Only for `path`
  // equal to the root of a tree scanned on this computer where a whole filesystem is mounted
  // (VolumeFacts::top); otherwise none, as the volume then holds more than the scan could reach.
  std::optional<std::uint64_t> unseen;
};

// The notes for the folder `path` from what its filesystem said of it (`facts`). Holds the map's
// read lock only to copy the root, its size and where the tree came from; asks no filesystem.
VolumeNotes volume_notes(const MapState& state, std::string_view path, const VolumeFacts& facts);

}  // namespace kestrin::map
