#include <algorithm>
#include <cstdint>

#include "scanner/node.h"
#include "util/path.h"

namespace kestrin::scanner {
namespace {

void sort_children(Node& node) {
  if (node.children.size() < 2) return;
  std::stable_sort(node.children.begin(), node.children.end(),
                   [](const Node& a, const Node& b) { return a.size > b.size; });
}

template <class N>
N* child_named(N& node, std::string_view component) {
  const std::string text = util::path::component_text(component);
  for (auto& child : node.children)
    if (child.name == text) return &child;
  return nullptr;
}

}  // namespace

void sort_tree(Node& node) {
  sort_children(node);
  for (auto& child : node.children) sort_tree(child);
}

const Node* find_node(const Node& root, std::string_view root_path, std::string_view path) {
  const auto rest = util::path::relative_components(path, root_path);
  if (!rest) return nullptr;
  const Node* current = &root;
  for (std::string_view component : *rest) {
    current = child_named(*current, component);
    if (current == nullptr) return nullptr;
  }
  return current;
}

namespace {

// Adds `change` to the size of `node`, never below 0 nor past the largest size.
void add_size(Node& node, SizeDelta change) {
  const SizeDelta updated = static_cast<SizeDelta>(node.size) + change;
  constexpr auto kMax = static_cast<SizeDelta>(UINT64_MAX);
  node.size = updated < 0 ? 0 : static_cast<std::uint64_t>(updated > kMax ? kMax : updated);
}

}  // namespace

SizeDelta add_node(Node& node, std::span<const std::string_view> parent, Node child) {
  if (!node.is_dir) return 0;
  SizeDelta change = 0;
  if (parent.empty()) {
    if (std::any_of(node.children.begin(), node.children.end(),
                    [&](const Node& c) { return c.name == child.name; }))
      return 0;
    change = static_cast<SizeDelta>(child.size);
    node.children.push_back(std::move(child));
  } else {
    Node* next = child_named(node, parent.front());
    if (next == nullptr) return 0;
    change = add_node(*next, parent.subspan(1), std::move(child));
    if (change == 0) return 0;
  }
  add_size(node, change);
  sort_children(node);
  return change;
}

SizeDelta replace_node(Node& node, std::span<const std::string_view> components,
                       std::optional<Node> replacement) {
  if (components.empty()) return 0;
  Node* child = child_named(node, components.front());
  if (child == nullptr) return 0;

  SizeDelta change;
  if (components.size() == 1) {
    const auto old_size = static_cast<SizeDelta>(child->size);
    if (replacement) {
      change = static_cast<SizeDelta>(replacement->size) - old_size;
      *child = std::move(*replacement);
    } else {
      change = -old_size;
      node.children.erase(node.children.begin() + (child - node.children.data()));
    }
  } else {
    change = replace_node(*child, components.subspan(1), std::move(replacement));
  }

  add_size(node, change);
  sort_children(node);
  return change;
}

}  // namespace kestrin::scanner
