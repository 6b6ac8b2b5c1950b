#pragma once
// The scan tree: one Node per folder the scanner met and per large file, each carrying the
// allocated size of everything counted under it. Nodes own their children; there are no parent
// links, and a node knows only its own name (full paths are the root path joined with the names
// on the way down).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::scanner {

// A signed size change wide enough for the difference of any two 64-bit sizes.
__extension__ typedef __int128 SizeDelta;

struct Node {
  std::string name;            // UTF-8, invalid bytes replaced by U+FFFD
  std::vector<Node> children;  // only folders have children
  std::uint64_t size = 0;      // allocated bytes
  std::int64_t mtime = 0;      // seconds since the epoch, of the entry itself
  bool is_dir = false;
  // Of a listed folder, which of the names the scan noted (NotedNames) are among its entries,
  // with NotedNames::kListed set; 0 when nothing is known of them (a hand-made or unlisted node,
  // or a scan that noted none).
  std::uint8_t noted = 0;
  // A folder where another filesystem is mounted, inside the scanned tree: a leaf of size 0,
  // never entered, whose contents are that filesystem's. (Beside `noted`, in what would
  // otherwise be padding.)
  bool mount_point = false;
  // A folder's own allocated bytes (the blocks of the directory itself), 0 for files. With it a
  // writer can tell a folder's loose files apart: size - own - sum of children sizes is what the
  // folder's direct entries without a node of their own occupy.
  std::uint64_t own = 0;
  // The entry's inode number on the scan's device, so that a clean can tell the item scanned from
  // another put in its place since; 0 when unknown (a tree read from a scan file).
  std::uint64_t ino = 0;
};

// Orders every children list below `node` by size, largest first; equal sizes keep their order.
void sort_tree(Node& node);

// The node at `path` in the tree scanned from `root_path`, or null when there is none. The
// pointer is valid only while the caller holds the tree's lock.
const Node* find_node(const Node& root, std::string_view root_path, std::string_view path);

// Replaces (or, with no replacement, removes) the node reached from `node` by `components`, adds
// the size change to every node on the way and re-sorts the lists on that way only (sizes never
// drop below 0). Returns the change of the target's size; 0 when the target does not exist or
// `components` is empty, in which case nothing changes. The replacement is consumed either way.
SizeDelta replace_node(Node& node, std::span<const std::string_view> components,
                       std::optional<Node> replacement);

// Adds `child` to the folder reached from `node` by `parent`, when that folder exists in the tree
// and holds no child of the same name (a folder made since the scan): adds its size to every node
// on the way and re-sorts the lists on that way only. Returns the size added: 0 when nothing was
// added (or the child occupies nothing). `child` is consumed either way.
SizeDelta add_node(Node& node, std::span<const std::string_view> parent, Node child);

}  // namespace kestrin::scanner
