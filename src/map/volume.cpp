/*
 * Sets a filesystem's used space against the stored tree's size; the filesystem is asked in a
 * separate call, without the map's lock.
 */
#include "map/volume.h"

#include "platform/mounts.h"
#include "util/path.h"

namespace kestrin::map {

Result<VolumeFacts> ask_volume(const std::string& dir) {
  auto stats = platform::disk_stats(dir);
  if (!stats) return Error{stats.error()};
  const auto top = platform::is_volume_top(dir);
  return VolumeFacts{*stats, top && *top};
}

VolumeNotes volume_notes(const MapState& state, std::string_view path, const VolumeFacts& facts) {
  std::optional<std::uint64_t> scanned;
  {
    const auto map = state.stored.read();
    if (map->tree && !map->file && util::path::equal(path, map->root)) scanned = map->tree->size;
  }
  VolumeNotes out{facts.stats.shares_blocks, std::nullopt};
  // The sizes are unsigned, so the test prevents wrapping: 120 used and 100 scanned give 20, the
  // reverse 0.
  if (scanned && facts.top)
    out.unseen = facts.stats.used > *scanned ? facts.stats.used - *scanned : 0;
  return out;
}

}  // namespace kestrin::map
