/*
 * Brings an item back from the Trash by the note kept under its path, then corrects the stored
 * tree at the item's place and measures the Trash again. Neither lock is held across these steps,
 * as put_back_in_tree takes the map's lock itself.
 */
#include <string>
#include <utility>

#include "map/clean.h"
#include "map/remeasure.h"
#include "platform/trash.h"
#include "util/text.h"

namespace kestrin::map {

Result<Restored> restore(MapState& state, std::string_view path, scanner::ScanCounters& totals) {
  std::optional<platform::Trashed> moved;
  {
    // Copied out, so that this read lock is gone before the erase below asks to write.
    const auto notes = state.moved.read();
    if (const auto it = notes->find(path); it != notes->end()) moved = it->second;
  }
  if (!moved)
    return Error{util::text::lossy_utf8(path) + " was not moved to the Trash by Kestrin."};
  if (auto back = platform::restore_from_trash(*moved); !back) {
    // An entry the Trash no longer holds cannot come back from it: the note goes.
    platform::Meta meta;
    const std::string entry =
        util::path::join(util::path::join(moved->trash, "files"), moved->name);
    if (platform::stat_path(entry, meta) != 0) state.moved.write()->erase(std::string(path));
    return Error{back.error(), back.error_kind()};
  }
  // With the note gone, a second restore of this path is refused above.
  state.moved.write()->erase(std::string(path));
  Restored out{moved->original, put_back_in_tree(state, totals, path, moved->original)};
  std::string root;
  {
    const auto map = state.stored.read();
    if (map->tree && !map->file) root = map->root;
  }
  if (!root.empty()) remeasure_the_trash(state, totals, root);
  return out;
}

}  // namespace kestrin::map
