/*
 * Looks one folder up in the stored tree and builds its view under a single read lock, so node,
 * rules and comparison all come from the same map.
 */
#include "map/subtree.h"

#include <algorithm>

#include "map/compare.h"
#include "scanner/node.h"
#include "views/limits.h"

namespace kestrin::map {

Result<views::ViewNode> subtree(const MapState& state, std::string_view path, std::uint32_t depth,
                                std::uint64_t top) {
  const auto map = state.stored.read();  // held until the view is built
  if (!map->tree) return Error{"no scan yet"};
  const scanner::Node* node = scanner::find_node(*map->tree, map->root, path);
  if (node == nullptr) return Error{"path not in tree"};
  const TreeRules rules(state, *map);
  // Kept in a local because the view builder gets a pointer to it, null when the map holds no
  // comparison.
  const auto earlier =
      map->comparison ? std::optional(earlier_sizes(*map->comparison, map->root)) : std::nullopt;
  return views::build_view(*node, path, rules.pack(), std::min(depth, views::kMaxViewDepth),
                           std::min(top, views::kMaxViewTop), rules.tree(), views::kMaxViewBytes,
                           earlier ? &*earlier : nullptr);
}

}  // namespace kestrin::map
