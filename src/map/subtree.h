#pragma once
// The page's view of one folder of the stored map.

#include <cstdint>
#include <string_view>

#include "map/stored_map.h"
#include "util/result.h"
#include "views/view_node.h"

namespace kestrin::map {

// The view of `path` (views::build_view), `depth` and `top` clamped to the views' limits, tiered
// by the rules as they apply to the stored tree. "no scan yet", "path not in tree" on failure.
// Holds the map's read lock while the view is built.
Result<views::ViewNode> subtree(const MapState& state, std::string_view path, std::uint32_t depth,
                                std::uint64_t top);

}  // namespace kestrin::map
