/*
 * Serves a subtree request by locating the node in the stored tree and converting a size-limited
 * copy of it to JSON.
 */
#include "lib/subtree_command.h"

#include <algorithm>
#include <string>

#include "lib/subtree.h"
#include "scanner/node.h"

namespace kestrin {

Result<nlohmann::ordered_json> subtree_command(const AppState& state, std::string_view path,
                                               std::uint32_t depth, std::uint64_t top) {
  const auto tree = state.tree.read();  // held until the view is built
  if (!tree->has_value()) return Error{"no scan yet"};
  // Locked after the tree, the order the scan job uses when it replaces both, so this root belongs
  // to this tree.
  const std::string root = *state.root.read();
  const Node* node = find(**tree, root, path);
  if (node == nullptr) return Error{"path not in tree"};
  const SubNode view = build_subnode(*node, std::string(path), state.rules,
                                     std::min(depth, kMaxViewDepth), std::min(top, kMaxViewTop));
  return to_json(view);
}

}  // namespace kestrin
