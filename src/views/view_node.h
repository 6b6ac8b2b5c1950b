#pragma once
// The size-limited view of one tree node that the page draws: the node, its largest children
// down to a small depth, each classified by the rules, and the rest summed per node.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "rules/rules.h"
#include "scanner/node.h"
#include "views/limits.h"

namespace kestrin::views {

struct ViewNode {
  std::string name;
  std::string path;  // the asked path for the top record; parent's path joined with the name below
  std::uint64_t size = 0;
  // Of `size`, the bytes of hard-linked files that also have names outside the node: they stay on
  // the disk when the node goes (scanner::shared_bytes, kept in the tree: no walk below).
  std::uint64_t shared = 0;
  bool is_dir = false;
  rules::Tier tier = rules::Tier::unknown;
  std::optional<std::string> rule_name;
  std::vector<ViewNode> children;  // the first `top` children in tree order (largest first)
  std::uint64_t truncated_count = 0;
  std::uint64_t truncated_size = 0;
  // The folder's direct entries without a node of their own, with its own blocks, as one child
  // ("N files") that is not an entry of its own: its path is the folder's joined with
  // kLooseMarker, which names nothing.
  bool loose = false;
  bool unreadable = false;  // Node::unreadable: a folder that could not be opened
  // While the tree is compared with an earlier scan: the size the record had then, none when that
  // scan did not store it (absent then, or too small to be kept). Written only when `compared`.
  bool compared = false;
  std::optional<std::uint64_t> was;
};

// The size an earlier scan stored for a record: of the node at `path`, or, with `loose`, of the
// direct files of the folder at `path` (the "N files" child). None when it was not stored.
using EarlierSize = std::function<std::optional<std::uint64_t>(std::string_view path, bool loose)>;

// What the map says of a folder where another filesystem is mounted (Node::mount_point): the label
// of its record ("rule_name"), of tier unknown whatever the rules say of its place, and the text
// of its explanation. No clean is offered for it.
inline constexpr std::string_view kMountedHere = "another filesystem is mounted here";

// The label and the explanation's text of a folder that could not be opened (Node::unreadable),
// of tier unknown whatever the rules say of its place. No clean is offered for it.
inline constexpr std::string_view kCannotBeRead = "Can't be read by your account";

// The last component of the path of a folder's "N files" child: a NUL byte, which no file name
// holds, so that no command finds an entry there ("path not in tree").
inline constexpr std::string_view kLooseMarker{"\0", 1};

// The name of the child that stands for `count` entries without a node: "1 file", "3 files".
std::string loose_name(std::uint64_t count);

// The view of `node` found at `path`: `depth` levels of children below it (0: none), at most
// `top` per node; children past `top`, or all of them at depth 0, are counted and summed. A
// folder's entries without a node (Node::loose_count, scanner::loose_bytes) are one more child,
// ViewNode::loose, of tier unknown, that holds the folder's own blocks (Node::own) too, placed
// among the others by its size (after those of the same size); so a record's children with its
// truncated_size hold its whole size, but for the own blocks of a folder without such entries
// (and more where its parts share hard links, scanner::loose_bytes). The page draws each record's
// children, then its truncated rest as one neutral "N smaller items" segment and row, then what
// is left of its size (those own blocks) as one neutral "Folder itself", every arc its share of
// what it draws: the ring has no blank arc.
// Runs `classify` once per record but a mount point's (kMountedHere) and an
// unreadable folder's (kCannotBeRead), with `tree` for a tree that is not on this disk. The caller
// clamps depth and top.
// With `earlier`, every record is `compared` and carries the size `earlier` gives for it.
// Its JSON (to_json, compact) takes at most `bytes` (the top record always stays): records are
// added level by level, each level in the order of its parents and their children, until the next
// one would pass the limit; from there on every child is summed into its parent's truncated_count
// and truncated_size, so each record's children are still its largest and, with truncated_size,
// add up to all of its children.
ViewNode build_view(const scanner::Node& node, std::string_view path, const rules::RulePack& rules,
                    std::uint32_t depth, std::uint64_t top,
                    const rules::MatchContext* tree = nullptr, std::size_t bytes = kMaxViewBytes,
                    const EarlierSize* earlier = nullptr);

// The JSON form, keys in the fixed order "name", "path", "size", "shared", "is_dir", "tier",
// "rule_name", "children", "truncated_count", "truncated_size", "loose", "unreadable", and, only
// for a `compared` record, "was" (null when not stored then).
nlohmann::ordered_json to_json(const ViewNode& view);

}  // namespace kestrin::views
