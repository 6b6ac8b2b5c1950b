#pragma once
// The scan tree: one Node per folder the scanner met and per large file, each carrying the
// allocated size of everything counted under it. Nodes own their children; there are no parent
// links, and a node knows only its own name (full paths are the root path joined with the names
// on the way down).

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::scanner {

// A signed size change wide enough for the difference of any two 64-bit sizes.
__extension__ typedef __int128 SizeDelta;

// One name of an inode that has several: an entry other than a folder whose link count is above
// 1. Its bytes are counted once in every folder that holds one or more of its inode's names, as
// `du -sx` of that folder alone counts them.
struct HardLink {
  std::uint64_t ino = 0;    // on the tree's one device
  std::uint64_t bytes = 0;  // allocated bytes of the inode
  std::uint64_t nlink = 0;  // the inode's link count when it was read; 0 when not known
};

// The linked inodes below a folder with their bytes, while a scan or an import puts the tree
// together (links.h).
struct InodeSet;

// What a node knows of hard links, behind one pointer that stays null for a node without any.
// `held`: the linked entries the node holds itself (a folder: its direct entries without a node;
// a large file: itself). `overlap`, of a folder: the bytes its parts (own blocks, direct entries,
// children) count more than once, so that
//   size = own + (direct entries without a node, each inode once) + sum of children - overlap.
// `shared`, of a folder: the bytes of the linked inodes anywhere below it (each once) that have a
// name outside it too, by the link count each had when it was read; a clean of the folder leaves
// them on the disk. An inode whose link count is not known (an export that only marks links) is
// not counted. A folder with shared bytes and nothing else to hold has a body for them alone.
// A copy copies all three; the set a scan keeps while it runs is not copied.
class NodeLinks {
 public:
  NodeLinks() noexcept;
  NodeLinks(const NodeLinks& other);
  NodeLinks& operator=(const NodeLinks& other);
  NodeLinks(NodeLinks&& other) noexcept;
  NodeLinks& operator=(NodeLinks&& other) noexcept;
  ~NodeLinks();

  bool empty() const { return body_ == nullptr; }
  std::span<const HardLink> held() const;
  std::uint64_t overlap() const;
  std::uint64_t shared() const;

  void hold(const HardLink& link);
  // The held links, to correct their link counts after a tree edit (settle_shared).
  std::span<HardLink> held_for_edit();
  void set_overlap(std::uint64_t bytes);
  void set_shared(std::uint64_t bytes);
  // The set of the linked inodes below, while the tree is put together (settle_links).
  void give_below(std::unique_ptr<InodeSet> set);
  // Gives the set up (null when there is none) and frees what nothing needs any more.
  std::unique_ptr<InodeSet> take_below();

 private:
  struct Body;
  void tidy();
  std::unique_ptr<Body> body_;
};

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
  // A folder that could not be opened for listing (no permission, and the like): a leaf of its own
  // size whose contents nobody here can know. Never offered for cleaning.
  bool unreadable = false;
  // How many of a folder's direct entries have no node of their own (small files, symbolic
  // links, linked entries, sockets...), saturating; their bytes are scanner::loose_bytes. 0 for a
  // file. (With `unreadable`, in what would otherwise be padding before `own`.)
  std::uint32_t loose_count = 0;
  // A folder's own allocated bytes (the blocks of the directory itself), 0 for files. With it a
  // writer can tell a folder's loose files apart: size - own - sum of children sizes is what the
  // folder's direct entries without a node of their own occupy.
  std::uint64_t own = 0;
  // The entry's inode number on the scan's device, so that a clean can tell the item scanned from
  // another put in its place since; 0 when unknown (a tree read from a scan file).
  std::uint64_t ino = 0;
  NodeLinks links{};  // one null pointer unless the node holds hard-linked entries
  // The newest modification time (seconds since the epoch) of the entry and of anything below it,
  // as the scan read them: of a folder, the greatest of its own mtime, its direct entries' and its
  // children's `touched`; of a file, its mtime. 0 when nothing is known (a hand-made node).
  // Eight bytes a node: no padding was left for it.
  std::int64_t touched = 0;
};

// A tree holds a node per folder: the flags and the count above live in what was padding.
static_assert(sizeof(std::string) != 32 || sizeof(Node) == 112, "Node grew");

// Raises `node.touched` to `mtime` when that is newer.
inline void note_touched(Node& node, std::int64_t mtime) {
  node.touched = std::max(node.touched, mtime);
}

// Adds `n` entries without a node of their own to the folder `folder`'s count, which saturates.
inline void add_loose(Node& folder, std::uint64_t n) {
  constexpr std::uint64_t kMost = UINT32_MAX;
  folder.loose_count = static_cast<std::uint32_t>(std::min(kMost, folder.loose_count + n));
}

// Orders every children list below `node` by size, largest first; equal sizes keep their order.
void sort_tree(Node& node);

// The node at `path` in the tree scanned from `root_path`, or null when there is none. The
// pointer is valid only while the caller holds the tree's lock.
const Node* find_node(const Node& root, std::string_view root_path, std::string_view path);

// Replaces (or, with no replacement, removes) the node reached from `node` by `components`, adds
// the size change to every node on the way and re-sorts the lists on that way only (sizes never
// drop below 0). A folder on the way that holds, outside the target, links of an inode that the
// old or the new target holds keeps counting it once: its change is less the bytes of the
// inodes that only the new target brought and the rest of it holds too, plus those of the inodes
// that only the old one held and the rest of it holds too (one walk of the tree outside the
// target, made only when the old or the new target holds links). Returns the change of the target's
// size; 0 when the target does not exist or `components` is empty, in which case nothing changes.
// The replacement is consumed either way.
// What became of the names of linked inodes that a node held and its replacement does not.
enum class LeftNames {
  elsewhere,  // they may still be on the disk (moved to the Trash, or nobody knows): counts stay
  deleted,    // they left the disk (an owner's cleanup removed them): each inode has fewer names
};

// The folders on the way keep their newest time below them (Node::touched) true of what the tree
// holds: a folder whose newest time the old node may have held counts it again from its own time
// and its children's, without its entries without a node, whose times are not kept.
// Either way, when the old or the new node holds links, every folder's shared bytes are set
// again (settle_shared), with the link counts the new node read and, for `deleted`, those less
// the names that went.
SizeDelta replace_node(Node& node, std::span<const std::string_view> components,
                       std::optional<Node> replacement, LeftNames left = LeftNames::elsewhere);

// Adds `child` to the folder reached from `node` by `parent`, when that folder exists in the tree
// and holds no child of the same name (a folder made since the scan): adds its size to every node
// on the way and re-sorts the lists on that way only; hard links are counted once, and shared
// bytes set again, as by replace_node. Returns the size added: 0 when nothing was added (or the
// child occupies nothing). `child` is consumed either way.
SizeDelta add_node(Node& node, std::span<const std::string_view> parent, Node child);

// The node reached from `node` by `components` (`node` itself when empty), or null, for an edit
// made under the tree's write lock.
Node* edit_node(Node& node, std::span<const std::string_view> components);

// Raises `touched` to `mtime` in `node`, in every folder on the way to `components` and in the
// node there (when the tree holds it): after the folder there was dated afresh.
void note_touched_on_way(Node& node, std::span<const std::string_view> components,
                         std::int64_t mtime);

}  // namespace kestrin::scanner
