/*
 * Answers a view request from the stored tree alone: find the node, build a bounded copy of it,
 * serialize that copy.
 */
#include "commands/view.h"

#include <algorithm>
#include <string>

#include "scanner/node.h"
#include "views/limits.h"
#include "views/view_node.h"

namespace kestrin::commands {

Result<nlohmann::ordered_json> subtree_command(const AppState& state, std::string_view path,
                                               std::uint32_t depth, std::uint64_t top) {
  const auto tree = state.tree.read();  // held until the view is built
  if (!tree->has_value()) return Error{"no scan yet"};
  const std::string root = *state.root.read();
  // Points into the locked tree, so it must not be used once `tree` is released.
  const scanner::Node* node = scanner::find_node(**tree, root, path);
  if (node == nullptr) return Error{"path not in tree"};
  // Larger requests are lowered to the limits, not refused.
  const views::ViewNode view =
      views::build_view(*node, path, state.tree_rules(), std::min(depth, views::kMaxViewDepth),
                        std::min(top, views::kMaxViewTop));
  return views::to_json(view);
}

}  // namespace kestrin::commands
