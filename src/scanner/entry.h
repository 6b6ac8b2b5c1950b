#pragma once
// What one directory entry contributes to its folder. The scanner, the clean's rescan and every
// other walker decide it here, so that they cannot drift apart.

#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/fs.h"
#include "scanner/node.h"
#include "util/path.h"

namespace kestrin::scanner {

// The privacy skip rules of one scan: folders whose name ends with or equals one of a fixed set
// of media-library and system-service names, and folders whose full path is in the skip list.
// With an empty list nothing is skipped, not even by name.
class SkipRules {
 public:
  explicit SkipRules(std::span<const std::string> paths);

  bool active() const { return !paths_.empty(); }

  // True when the folder `name` (raw bytes) at `full_path` must be left out.
  bool skips(std::string_view name, std::string_view full_path) const;

 private:
  std::unordered_set<std::string, util::path::Hash, util::path::Equal> paths_;
};

// A few entry names whose presence a scan notes in every folder it lists (Node::noted): the
// small files that the rules' conditions look for, which get no node of their own. Questions
// about them are then answered from the tree instead of the disk.
class NotedNames {
 public:
  static constexpr std::size_t kMost = 7;        // one bit each; the eighth is kListed
  static constexpr std::uint8_t kListed = 0x80;  // the folder was listed with these names noted

  NotedNames() = default;
  // The first kMost distinct non-empty names of `names`; the rest are not noted.
  explicit NotedNames(std::span<const std::string> names);

  bool empty() const { return names_.empty(); }

  // The bit of an entry's raw name; 0 for a name not noted.
  std::uint8_t bit(std::string_view name) const {
    if (name.empty() || !first_bytes_.test(static_cast<unsigned char>(name.front()))) return 0;
    for (std::size_t i = 0; i < names_.size(); ++i)
      if (names_[i] == name) return static_cast<std::uint8_t>(1U << i);
    return 0;
  }

  // Whether the folder `node` holds an entry named `name`, when its listing noted that name;
  // nothing when the tree cannot tell (the name was not noted, or the node was not listed so: a
  // folder where a noted name is a link, whose target decides, is not).
  std::optional<bool> holds(const Node& node, std::string_view name) const {
    const std::uint8_t mark = bit(name);
    if (mark == 0 || (node.noted & kListed) == 0) return std::nullopt;
    return (node.noted & mark) != 0;
  }

 private:
  std::vector<std::string> names_;
  std::bitset<256> first_bytes_;  // the names' first bytes, which rule most names out at once
};

// The mount points inside one scan's root where entry metadata does not mark them
// (platform::mount_roots_marked): read once per scan from the system's table of mounts. Empty
// where the metadata marks them.
class MountPoints {
 public:
  MountPoints() = default;
  explicit MountPoints(std::span<const std::string> paths) : paths_(paths.begin(), paths.end()) {}

  // The mount points strictly inside `root` that a scan of it must know of by path: none where
  // the metadata marks them, else those of the system's table (none when it cannot be read).
  static MountPoints for_scan(const std::string& root);

  bool contains(std::string_view full_path) const {
    return !paths_.empty() && paths_.contains(full_path);
  }

 private:
  std::unordered_set<std::string, util::path::Hash, util::path::Equal> paths_;
};

enum class EntryRole : std::uint8_t {
  // adds its bytes to the folder, or, with more than one link (is_linked), is held by it as a
  // link; no node (small files, symbolic links, fifos, devices)
  loose,
  file_node,    // a regular file of at least kLargeFileBytes: a node of its own
  leaf_folder,  // a folder recorded with its own size, not entered (cloud root, dataless)
  mount_point,  // another filesystem is mounted here (or it is on another device): see mount_node
  folder,       // a folder to enter
  left_out,     // skipped: no node, no size
};

// The role of the entry `name` of the folder `dir_path`, given its metadata, in a scan of a root
// on the device `root_dev` with the mount points `mounts`. For folders (any role but loose and
// file_node) `full_path` receives `dir_path` joined with `name`; other entries never pay for
// building it. A folder where a filesystem is mounted is never entered, even a bind mount of the
// scan's own device.
EntryRole entry_role(const platform::Meta& meta, std::string_view dir_path, std::string_view name,
                     std::int64_t root_dev, const MountPoints& mounts, const SkipRules& skip,
                     std::string& full_path);

// Whether the folder at `path`, of metadata `meta`, met by its path rather than in a listing (an
// item measured again), is a mount point inside a tree scanned from a root on `root_dev`: the
// test that entry_role makes of a folder it lists.
bool mounted_at(const std::string& path, const platform::Meta& meta, std::int64_t root_dev);

// The allocated bytes of an entry.
inline std::uint64_t allocated_bytes(const platform::Meta& meta) { return meta.blocks * 512; }

// The node of a file_node or leaf_folder entry: its name as text, its own size and mtime, and
// for a file with more than one link, itself as its held link.
Node entry_node(std::string_view name, const platform::Meta& meta);

// The node of a mount_point entry: a folder of size 0 without children, Node::mount_point set.
// What it holds belongs to the other filesystem, so none of it counts here.
Node mount_node(std::string_view name, const platform::Meta& meta);

}  // namespace kestrin::scanner
