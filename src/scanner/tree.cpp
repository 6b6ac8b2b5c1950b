#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "scanner/links.h"
#include "scanner/node.h"
#include "util/path.h"

namespace kestrin::scanner {
namespace {

void sort_children(Node& node) {
  if (node.children.size() < 2) return;
  std::stable_sort(node.children.begin(), node.children.end(),
                   [](const Node& a, const Node& b) { return a.size > b.size; });
}

// A template so that find_node gets a const pointer and replace_node a mutable one from the same
// search.
template <class N>
N* child_named(N& node, std::string_view component) {
  // Node names are stored as text, so the component is converted before comparing.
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
  // With no components left after the root path, the root itself is the answer.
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

// The links' share of the change of the folder at `depth` on the way to an edited node:
// `corrections` from link_corrections, none beyond the way.
SizeDelta correction_at(std::span<const SizeDelta> corrections, std::size_t depth) {
  return depth < corrections.size() ? corrections[depth] : 0;
}

// Adds `change` (the child's on the way) and the links' correction to the folder `node` at
// `depth`, keeping its overlap true: its children grew by the child's change and its correction
// below, the folder itself by the target's change and its own correction.
void add_on_the_way(Node& node, SizeDelta change, std::span<const SizeDelta> corrections,
                    std::size_t depth) {
  const SizeDelta own = correction_at(corrections, depth);
  add_size(node, change + own);
  if (corrections.empty()) return;
  const SizeDelta overlap =
      static_cast<SizeDelta>(node.links.overlap()) + correction_at(corrections, depth + 1) - own;
  node.links.set_overlap(overlap < 0 ? 0 : static_cast<std::uint64_t>(overlap));
}

SizeDelta add_below(Node& node, std::span<const std::string_view> parent, Node child,
                    std::span<const SizeDelta> corrections, std::size_t depth) {
  if (!node.is_dir) return 0;
  const std::int64_t touched = child.touched;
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
    change = add_below(*next, parent.subspan(1), std::move(child), corrections, depth + 1);
    if (change == 0) return 0;
  }
  add_on_the_way(node, change, corrections, depth);
  note_touched(node, touched);
  sort_children(node);
  return change;
}

// Sets the touched of the folder `node` again after its child on the way, whose touched was
// `was`, changed: where that child may have held the newest time below the folder, it is counted
// again from the folder's own time and its children's, and the times of its entries without a
// node, which are not kept one by one, are lost; elsewhere it rises to what came in.
void settle_touched(Node& node, std::int64_t was) {
  if (was >= node.touched) node.touched = node.mtime;
  for (const Node& child : node.children) note_touched(node, child.touched);
}

SizeDelta replace_below(Node& node, std::span<const std::string_view> components,
                        std::optional<Node> replacement, std::span<const SizeDelta> corrections,
                        std::size_t depth) {
  if (components.empty()) return 0;
  Node* child = child_named(node, components.front());
  if (child == nullptr) return 0;
  const std::int64_t was = child->touched;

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
    change = replace_below(*child, components.subspan(1), std::move(replacement), corrections,
                           depth + 1);
  }

  add_on_the_way(node, change, corrections, depth);
  settle_touched(node, was);
  sort_children(node);
  return change;
}

// The node reached from `node` by `components`, or null.
const Node* node_at(const Node& node, std::span<const std::string_view> components) {
  const Node* current = &node;
  for (std::string_view component : components) {
    current = child_named(*current, component);
    if (current == nullptr) return nullptr;
  }
  return current;
}

// The link counts a tree edit learnt: those the new node read, and for names that left the disk
// with the old node, the old counts less the names gone.
std::unordered_map<std::uint64_t, std::uint64_t> counts_now(const Node* before, const Node* after,
                                                            LeftNames left) {
  std::unordered_map<std::uint64_t, std::uint64_t> out;
  const InodeSet now = after != nullptr ? links_under(*after) : InodeSet{};
  for (const auto& [ino, inode] : now.inodes)
    if (inode.nlink != 0) out[ino] = inode.nlink;
  if (left != LeftNames::deleted || before == nullptr) return out;
  for (const auto& [ino, inode] : links_under(*before).inodes) {
    const auto kept = now.inodes.find(ino);
    const std::uint64_t names_kept = kept != now.inodes.end() ? kept->second.names : 0;
    if (kept != now.inodes.end() || inode.nlink == 0 || names_kept >= inode.names) continue;
    const std::uint64_t gone = inode.names - names_kept;
    if (inode.nlink > gone) out[ino] = inode.nlink - gone;
  }
  return out;
}

}  // namespace

SizeDelta add_node(Node& node, std::span<const std::string_view> parent, Node child) {
  std::vector<std::string_view> way(parent.begin(), parent.end());
  way.emplace_back(child.name);
  const std::vector<SizeDelta> corrections = link_corrections(node, way, nullptr, &child);
  if (corrections.empty()) return add_below(node, parent, std::move(child), corrections, 0);
  auto counts = counts_now(nullptr, &child, LeftNames::elsewhere);
  const SizeDelta added = add_below(node, parent, std::move(child), corrections, 0);
  if (added != 0) settle_shared(node, counts);
  return added;
}

Node* edit_node(Node& node, std::span<const std::string_view> components) {
  Node* current = &node;
  for (std::string_view component : components) {
    current = child_named(*current, component);
    if (current == nullptr) return nullptr;
  }
  return current;
}

void note_touched_on_way(Node& node, std::span<const std::string_view> components,
                         std::int64_t mtime) {
  Node* current = &node;
  note_touched(*current, mtime);
  for (std::string_view component : components) {
    current = child_named(*current, component);
    if (current == nullptr) return;
    note_touched(*current, mtime);
  }
}

SizeDelta replace_node(Node& node, std::span<const std::string_view> components,
                       std::optional<Node> replacement, LeftNames left) {
  const Node* before = components.empty() ? nullptr : node_at(node, components);
  if (before == nullptr) return 0;
  const Node* after = replacement ? &*replacement : nullptr;
  const std::vector<SizeDelta> corrections = link_corrections(node, components, before, after);
  if (corrections.empty())
    return replace_below(node, components, std::move(replacement), corrections, 0);
  auto counts = counts_now(before, after, left);
  const SizeDelta change = replace_below(node, components, std::move(replacement), corrections, 0);
  settle_shared(node, counts);
  return change;
}

}  // namespace kestrin::scanner
