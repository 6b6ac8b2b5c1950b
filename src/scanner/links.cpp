#include "scanner/links.h"

#include <algorithm>
#include <utility>

#include "util/path.h"

namespace kestrin::scanner {

struct NodeLinks::Body {
  std::vector<HardLink> held;
  std::uint64_t overlap = 0;
  std::uint64_t shared = 0;
  std::unique_ptr<InodeSet> below;  // only while the tree is put together
};

NodeLinks::NodeLinks() noexcept = default;
NodeLinks::NodeLinks(NodeLinks&& other) noexcept = default;
NodeLinks& NodeLinks::operator=(NodeLinks&& other) noexcept = default;
NodeLinks::~NodeLinks() = default;

NodeLinks::NodeLinks(const NodeLinks& other) {
  if (other.body_ == nullptr) return;
  body_ = std::make_unique<Body>();
  body_->held = other.body_->held;
  body_->overlap = other.body_->overlap;
  body_->shared = other.body_->shared;
  tidy();
}

NodeLinks& NodeLinks::operator=(const NodeLinks& other) {
  if (this != &other) *this = NodeLinks(other);
  return *this;
}

std::span<const HardLink> NodeLinks::held() const {
  if (body_ == nullptr) return {};
  return body_->held;
}

std::uint64_t NodeLinks::overlap() const { return body_ == nullptr ? 0 : body_->overlap; }

std::uint64_t NodeLinks::shared() const { return body_ == nullptr ? 0 : body_->shared; }

std::span<HardLink> NodeLinks::held_for_edit() {
  if (body_ == nullptr) return {};
  return body_->held;
}

void NodeLinks::hold(const HardLink& link) {
  if (body_ == nullptr) body_ = std::make_unique<Body>();
  body_->held.push_back(link);
}

void NodeLinks::set_overlap(std::uint64_t bytes) {
  if (body_ == nullptr && bytes == 0) return;
  if (body_ == nullptr) body_ = std::make_unique<Body>();
  body_->overlap = bytes;
  tidy();
}

void NodeLinks::set_shared(std::uint64_t bytes) {
  if (body_ == nullptr && bytes == 0) return;
  if (body_ == nullptr) body_ = std::make_unique<Body>();
  body_->shared = bytes;
  tidy();
}

void NodeLinks::give_below(std::unique_ptr<InodeSet> set) {
  if (set == nullptr || set->inodes.empty()) return;
  if (body_ == nullptr) body_ = std::make_unique<Body>();
  body_->below = std::move(set);
}

std::unique_ptr<InodeSet> NodeLinks::take_below() {
  if (body_ == nullptr) return nullptr;
  std::unique_ptr<InodeSet> set = std::move(body_->below);
  tidy();
  return set;
}

void NodeLinks::tidy() {
  if (body_->held.empty() && body_->overlap == 0 && body_->shared == 0 && body_->below == nullptr)
    body_.reset();
}

namespace {

// What gather_links found of a folder: the set of every linked inode below it, names counted.
struct Gathered {
  std::unique_ptr<InodeSet> set;
  std::uint64_t overlap = 0;       // bytes its parts count more than once
  std::uint64_t direct_bytes = 0;  // of its own held entries, each inode once
};

// Merges the sets of `folder`'s children (each child's set goes, the largest one taken over
// whole and the others merged into it, so that an inode is moved at most log2(n) times on its way
// up), its large linked files and its own held entries into one set.
Gathered gather_links(Node& folder) {
  std::unique_ptr<InodeSet> merged;
  std::vector<std::unique_ptr<InodeSet>> others;
  std::vector<const Node*> files;
  for (Node& child : folder.children) {
    if (child.links.empty()) continue;
    if (!child.is_dir) {
      files.push_back(&child);
      continue;
    }
    std::unique_ptr<InodeSet> set = child.links.take_below();
    if (set == nullptr) continue;
    if (merged == nullptr || set->inodes.size() > merged->inodes.size()) std::swap(merged, set);
    if (set != nullptr) others.push_back(std::move(set));
  }
  if (merged == nullptr) merged = std::make_unique<InodeSet>();
  Gathered out;
  const auto add = [&](std::uint64_t ino, const InodeSet::Inode& inode) {
    const auto [it, inserted] = merged->inodes.try_emplace(ino, inode);
    if (inserted) return;
    out.overlap += inode.bytes;
    it->second.names += inode.names;
  };
  for (const auto& set : others)
    for (const auto& [ino, inode] : set->inodes) add(ino, inode);
  others.clear();
  for (const Node* file : files)
    for (const HardLink& link : file->links.held()) add(link.ino, {link.bytes, 1, link.nlink});
  // The folder's own linked entries, each inode once even where the folder holds it twice.
  std::vector<HardLink> direct(folder.links.held().begin(), folder.links.held().end());
  std::sort(direct.begin(), direct.end(),
            [](const HardLink& a, const HardLink& b) { return a.ino < b.ino; });
  for (std::size_t i = 0; i < direct.size();) {
    std::size_t next = i + 1;
    while (next < direct.size() && direct[next].ino == direct[i].ino) ++next;
    out.direct_bytes += direct[i].bytes;
    add(direct[i].ino, {direct[i].bytes, next - i, direct[i].nlink});
    i = next;
  }
  out.set = std::move(merged);
  return out;
}

// Ends the gathering of `folder`: the inodes whose every name is met leave the set (nothing
// outside can count them again), the bytes of those that have names outside are its shared
// bytes, and the set waits in the folder for its parent. One pass over the set, which the
// erasing needs anyway.
void close_links(Node& folder, std::unique_ptr<InodeSet> set) {
  std::uint64_t shared = 0;
  std::erase_if(set->inodes, [&](const auto& entry) {
    const InodeSet::Inode& inode = entry.second;
    if (inode.nlink == 0) return false;  // not known: never complete, never counted as shared
    if (inode.names >= inode.nlink) return true;
    shared += inode.bytes;
    return false;
  });
  folder.links.set_shared(shared);
  folder.links.give_below(std::move(set));
}

bool holds_links(const Node& folder) {
  return !folder.links.empty() ||
         std::any_of(folder.children.begin(), folder.children.end(),
                     [](const Node& child) { return !child.links.empty(); });
}

}  // namespace

SizeDelta settle_links(Node& folder) {
  if (!holds_links(folder)) return 0;
  Gathered gathered = gather_links(folder);
  folder.links.set_overlap(gathered.overlap);
  close_links(folder, std::move(gathered.set));
  return static_cast<SizeDelta>(gathered.direct_bytes) - static_cast<SizeDelta>(gathered.overlap);
}

namespace {

// settle_shared below `node`, with `nlinks` put in every record of its inodes first. Twin of the
// scan's settle_links: the same gathering, without touching sizes or overlaps, which the edit
// kept right itself.
void settle_shared_below(Node& node,
                         const std::unordered_map<std::uint64_t, std::uint64_t>& nlinks) {
  if (!nlinks.empty())
    for (HardLink& link : node.links.held_for_edit())
      if (const auto it = nlinks.find(link.ino); it != nlinks.end()) link.nlink = it->second;
  if (!node.is_dir) return;
  for (Node& child : node.children) settle_shared_below(child, nlinks);
  if (!holds_links(node)) {
    node.links.set_shared(0);
    return;
  }
  close_links(node, gather_links(node).set);
}

}  // namespace

void settle_shared(Node& root, const std::unordered_map<std::uint64_t, std::uint64_t>& nlinks) {
  settle_shared_below(root, nlinks);
  finish_links(root);
}

std::uint64_t shared_bytes(const Node& node) {
  if (node.is_dir) return node.links.shared();
  std::uint64_t shared = 0;
  for (const HardLink& link : node.links.held())
    if (link.nlink > 1) shared += link.bytes;
  return shared;
}

void finish_links(Node& root) { (void)root.links.take_below(); }

std::uint64_t loose_bytes(const Node& folder) {
  if (!folder.is_dir) return 0;
  SizeDelta loose = static_cast<SizeDelta>(folder.size) - folder.own + folder.links.overlap();
  for (const Node& child : folder.children) loose -= child.size;
  return loose < 0 ? 0 : static_cast<std::uint64_t>(loose);
}

namespace {

void collect_links(const Node& node, InodeSet& out) {
  for (const HardLink& link : node.links.held()) {
    const auto [it, inserted] =
        out.inodes.try_emplace(link.ino, InodeSet::Inode{link.bytes, 0, link.nlink});
    ++it->second.names;
  }
  for (const Node& child : node.children) collect_links(child, out);
}

// Sets, for every inode of `found` that `node` or a node below holds, the depth `depth`.
void mark_found(const Node& node, int depth, std::unordered_map<std::uint64_t, int>& found) {
  for (const HardLink& link : node.links.held())
    if (const auto it = found.find(link.ino); it != found.end()) it->second = depth;
  for (const Node& child : node.children) mark_found(child, depth, found);
}

}  // namespace

InodeSet links_under(const Node& node) {
  InodeSet out;
  collect_links(node, out);
  return out;
}

std::vector<SizeDelta> link_corrections(const Node& root,
                                        std::span<const std::string_view> components,
                                        const Node* before, const Node* after) {
  if (components.empty()) return {};
  const InodeSet old_links = before != nullptr ? links_under(*before) : InodeSet{};
  const InodeSet new_links = after != nullptr ? links_under(*after) : InodeSet{};
  if (old_links.inodes.empty() && new_links.inodes.empty()) return {};
  // For each inode of either, the deepest folder on the way whose rest holds it (-1: none). The
  // rest of a folder holds all that the rest of the folder below it on the way holds.
  std::unordered_map<std::uint64_t, int> found;
  for (const auto& [ino, inode] : old_links.inodes) found.emplace(ino, -1);
  for (const auto& [ino, inode] : new_links.inodes) found.emplace(ino, -1);
  const Node* at = &root;
  for (std::size_t k = 0; k < components.size() && at != nullptr; ++k) {
    const int depth = static_cast<int>(k);
    const std::string name = util::path::component_text(components[k]);
    const Node* next = nullptr;
    for (const HardLink& link : at->links.held())
      if (const auto it = found.find(link.ino); it != found.end()) it->second = depth;
    for (const Node& child : at->children) {
      if (next == nullptr && child.name == name) {
        next = &child;  // the way on (at the last step: the target, which is not the rest)
        continue;
      }
      mark_found(child, depth, found);
    }
    at = next;
  }
  // Each inode changes the folders from the root down to its depth: a difference array.
  std::vector<SizeDelta> change(components.size() + 1, 0);
  const auto spread = [&](const InodeSet& links, int sign) {
    for (const auto& [ino, inode] : links.inodes) {
      const int depth = found.at(ino);
      if (depth < 0) continue;
      change[0] += sign * static_cast<SizeDelta>(inode.bytes);
      change[static_cast<std::size_t>(depth) + 1] -= sign * static_cast<SizeDelta>(inode.bytes);
    }
  };
  spread(old_links, 1);
  spread(new_links, -1);
  for (std::size_t k = 1; k < change.size(); ++k) change[k] += change[k - 1];
  change.pop_back();
  return change;
}

}  // namespace kestrin::scanner
