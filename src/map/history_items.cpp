#include "map/history_items.h"

#include <string>
#include <utility>

#include "scanner/links.h"
#include "util/path.h"

namespace kestrin::map {
namespace {

// The bytes of the "N files" child of a folder's view; twin of views' rest_of (view_node.cpp),
// which the page's row shows: the two must agree for a comparison to match what is drawn.
std::uint64_t own_files_bytes(const scanner::Node& folder) {
  return scanner::loose_bytes(folder) + folder.own;
}

}  // namespace

std::vector<history::StoredItem> items_to_store(const MapState& state, const StoredMap& map,
                                                std::uint64_t threshold) {
  std::vector<history::StoredItem> out;
  if (!map.tree) return out;
  const TreeRules rules(state, map);
  const auto add = [&](const scanner::Node& node, std::string path) {
    history::StoredItem item;
    item.tier = rules.classify(path, node.is_dir).tier;
    item.path = std::move(path);
    item.is_dir = node.is_dir;
    item.size = node.size;
    if (node.is_dir) {
      item.own_size = own_files_bytes(node);
      item.own_count = node.loose_count;
    }
    item.shared = node.links.shared();
    item.mtime = node.mtime;
    out.push_back(std::move(item));
  };
  add(*map.tree, map.root);
  // Depth first with an explicit stack: a deep tree needs no deep recursion. A node is pushed
  // with its index in `out`, whose path its children join to.
  std::vector<std::pair<const scanner::Node*, std::size_t>> stack{{&*map.tree, 0}};
  while (!stack.empty()) {
    const auto [node, at] = stack.back();
    stack.pop_back();
    for (const scanner::Node& child : node->children) {
      if (child.size < threshold) continue;  // lists are sorted, but an edit may lag behind
      add(child, util::path::join(out[at].path, child.name));
      if (!child.children.empty()) stack.emplace_back(&child, out.size() - 1);
    }
  }
  return out;
}

}  // namespace kestrin::map
