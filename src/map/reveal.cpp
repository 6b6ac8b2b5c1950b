/*
 * Answers from the stored tree alone, under one read lock, so that tree, root and file belong to
 * the same scan.
 */
#include "map/reveal.h"

#include <string>

#include "scanner/node.h"

namespace kestrin::map {

Status check_reveal(const MapState& state, std::string_view path) {
  const auto map = state.stored.read();
  if (!map->tree) return Error{"no scan yet"};
  if (map->file) return Error{std::string(kNotOnThisComputer)};
  if (scanner::find_node(*map->tree, map->root, path) == nullptr) return Error{"path not in tree"};
  return Done{};
}

}  // namespace kestrin::map
