#pragma once
// Hard links counted once in every folder that holds one or more names of an inode: the sets a
// scan or an import carries up the tree while it completes folders, and the corrections a tree
// edit makes to the folders above the node it replaces.

#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/fs.h"
#include "scanner/node.h"

namespace kestrin::scanner {

// Linked inodes (by inode number; a tree has one device): their allocated bytes, how many of
// their names the set has met, and how many they have.
struct InodeSet {
  struct Inode {
    std::uint64_t bytes = 0;
    std::uint64_t names = 0;
    std::uint64_t nlink = 0;
  };
  std::unordered_map<std::uint64_t, Inode> inodes;
};

// Whether an entry is one of several names of its inode, to be counted once per folder.
inline bool is_linked(const platform::Meta& meta) {
  return meta.kind != platform::Kind::directory && meta.nlink > 1;
}

// Completes the hard links of `folder` once every child is complete: merges the children's sets
// (each child's set goes, the largest one taken over whole) and the folder's own held links into
// the folder's set, less the inodes whose every name is now met (nothing outside the folder can
// count them again), sets its overlap and its shared bytes (what is left in the set with a known
// link count: summed in the pass that leaves the complete ones out), and returns what its size
// holds beyond its own blocks, its unlinked direct entries and the sum of its children: the bytes
// of its held inodes counted once, less the overlap. 0, at the cost of one look at each child,
// where no links are involved.
SizeDelta settle_links(Node& folder);

// Drops the set of `root`, the last folder completed: the tree is whole.
void finish_links(Node& root);

// The bytes of `node` that a name outside it keeps on the disk: a folder's NodeLinks::shared, a
// large linked file's own bytes when its inode has another name. 0 for a node without links.
std::uint64_t shared_bytes(const Node& node);

// Sets the shared bytes of every folder of the tree at `root` again from the links it holds,
// after `nlinks` (inode → link count) is put in every record of those inodes: what a tree edit
// learnt of the link counts on the disk now. One walk of the whole tree, and the merging of the
// sets of its linked inodes as a scan does it.
void settle_shared(Node& root, const std::unordered_map<std::uint64_t, std::uint64_t>& nlinks = {});

// The allocated bytes of a folder's direct entries without a node of their own, each inode
// counted once: size - own - children + overlap (0 for a file).
std::uint64_t loose_bytes(const Node& folder);

// The distinct linked inodes held anywhere under `node` (the node included).
InodeSet links_under(const Node& node);

// For each folder on the way to the node at `components` (the root first, its parent last): the
// change its size needs on top of the target's own change when `before` (the node there now, or
// null) gives way to `after` (or null) so that every inode stays counted once: the bytes of the
// inodes of `before` that the rest of the folder (everything but the target) holds, less those of
// the inodes of `after` that it holds. Empty when neither holds a link; the tree outside the
// target is walked once otherwise.
std::vector<SizeDelta> link_corrections(const Node& root,
                                        std::span<const std::string_view> components,
                                        const Node* before, const Node* after);

}  // namespace kestrin::scanner
