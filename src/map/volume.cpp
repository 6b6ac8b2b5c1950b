#include "map/volume.h"

#include <string>

#include "platform/mounts.h"
#include "platform/volume.h"
#include "util/path.h"

namespace kestrin::map {

VolumeNotes volume_notes(const MapState& state, std::string_view path) {
  std::optional<std::uint64_t> scanned;
  {
    const auto map = state.stored.read();
    if (map->tree && !map->file && util::path::equal(path, map->root)) scanned = map->tree->size;
  }
  const std::string dir(path);
  const auto use = platform::volume_use(dir);
  if (!use) return {};
  VolumeNotes out{use->shares_blocks, std::nullopt};
  if (!scanned) return out;
  const auto top = platform::is_volume_top(dir);
  if (top && *top) out.unseen = use->used > *scanned ? use->used - *scanned : 0;
  return out;
}

}  // namespace kestrin::map
