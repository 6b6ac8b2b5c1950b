#pragma once
// Which items of the stored map may be shown in the file manager.

#include <string_view>

#include "map/stored_map.h"
#include "util/result.h"

namespace kestrin::map {

inline constexpr std::string_view kNotOnThisComputer =
    "This map was read from a scan file — its items are not on this computer.";

// Whether `path` may be handed to platform::reveal: the scan root or a node of the stored tree,
// scanned from this computer. "no scan yet", kNotOnThisComputer or "path not in tree" otherwise.
// Holds the map's read lock for the call only; the item is not looked at on disk.
Status check_reveal(const MapState& state, std::string_view path);

}  // namespace kestrin::map
