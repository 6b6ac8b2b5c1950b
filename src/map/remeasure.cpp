#include "map/remeasure.h"

#include <optional>
#include <string>
#include <utility>

#include "platform/fs.h"
#include "scanner/entry.h"
#include "scanner/links.h"
#include "scanner/scan_tree.h"
#include "util/path.h"
#include "util/text.h"

namespace kestrin::map {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";
constexpr std::string_view kNameReadsLikeAnother =
    "Another item in the same folder has a name that reads the same — clean it in the file "
    "manager instead.";

// The raw name of the entry of the folder `dir` whose name reads as `text` (decoded with U+FFFD
// for bytes that are not UTF-8). `text` itself when no entry does (the item is gone, and the
// Trash will say so); an error when several do, since then nobody can tell which one was meant.
Result<std::string> raw_name(const std::string& dir, std::string_view text) {
  const int fd = platform::open_dir(dir, platform::FollowLinks::no);
  if (fd < 0) return std::string(text);
  platform::DirListing listing(fd);
  std::optional<std::string> found;
  while (const char* name = listing.next()) {
    if (util::text::lossy_utf8(name) != text) continue;
    if (found) return Error{std::string(kNameReadsLikeAnother)};
    found = name;
  }
  return found.value_or(std::string(text));
}

// What is at `p` now, measured afresh (see remeasure_in_tree). Below the scan root (`device`
// given: the scan's), a folder where a filesystem is mounted stays a leaf and is not entered.
std::optional<scanner::Node> measure_again(std::string_view p, const scanner::NotedNames& noted,
                                           scanner::ScanCounters& totals,
                                           std::optional<std::int64_t> device) {
  const std::string item(without_trailing_separators(p));
  platform::Meta meta;
  if (platform::stat_path(item, meta) != 0) return std::nullopt;
  if (meta.kind != platform::Kind::directory)
    return scanner::entry_node(util::path::file_name(item).value_or(""), meta);
  if (device && scanner::mounted_at(item, meta, *device))
    return scanner::mount_node(util::path::file_name(item).value_or(""), meta);
  scanner::ScanCounters own;
  scanner::Node tree = scanner::scan_tree(item, meta, own, {}, &noted);
  totals.entries.fetch_add(own.entries.load(), std::memory_order_relaxed);
  totals.errors.fetch_add(own.errors.load(), std::memory_order_relaxed);
  totals.bytes.fetch_add(own.bytes.load(), std::memory_order_relaxed);
  return tree;
}

// Remeasured::still_linked of `before` giving way to `after`.
std::uint64_t still_linked(const scanner::Node& before, const std::optional<scanner::Node>& after) {
  const scanner::InodeSet old_links = scanner::links_under(before);
  if (old_links.inodes.empty()) return 0;
  const scanner::InodeSet new_links = after ? scanner::links_under(*after) : scanner::InodeSet{};
  std::uint64_t kept = 0;
  for (const auto& [ino, inode] : old_links.inodes)
    if (!new_links.inodes.contains(ino) && inode.nlink > inode.names) kept += inode.bytes;
  return kept;
}

// Gives the folder that holds the item reached by `components` its modification time on the disk
// now, and raises the newest time of every folder on the way to it: an item that left or changed
// its name there dated that folder afresh.
void date_parent_afresh(scanner::Node& tree, std::span<const std::string_view> components,
                        const std::string& on_disk) {
  const auto parent_path = util::path::parent(without_trailing_separators(on_disk));
  const auto way = components.first(components.size() - 1);
  scanner::Node* parent = scanner::edit_node(tree, way);
  platform::Meta meta;
  if (!parent_path || parent == nullptr ||
      platform::stat_path(std::string(*parent_path), meta) != 0 ||
      meta.kind != platform::Kind::directory)
    return;
  parent->mtime = meta.mtime;
  scanner::note_touched_on_way(tree, way, meta.mtime);
}

}  // namespace

std::string_view without_trailing_separators(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  return p;
}

Result<std::string> disk_path(const std::string& root, std::string_view p) {
  const auto rest = util::path::relative_components(p, root);
  if (!rest) return Error{"path not in tree"};
  // The root is looked at as the scan was given it: a final "/" follows a link, as it did then.
  std::string current = root;
  for (const std::string_view component : *rest) {
    platform::Meta meta;
    if (platform::stat_path(current, meta) == 0 && meta.kind != platform::Kind::directory)
      return Error{std::string(kChangedSinceScan), ErrorKind::changed};
    std::string name(component);
    if (component.find(kReplacementCharacter) != std::string_view::npos) {
      auto raw = raw_name(current, component);
      if (!raw) return Error{raw.error()};
      name = std::move(raw).value();
    }
    current = util::path::join(current, name);
  }
  return current;
}

Remeasured remeasure_in_tree(MapState& state, scanner::ScanCounters& totals, std::string_view p,
                             const std::string& on_disk, scanner::LeftNames left) {
  auto map = state.stored.write();
  std::optional<scanner::Node>* tree = &map->tree;
  const std::string& root = map->root;
  if (!tree->has_value()) return {};

  const scanner::Node* before = scanner::find_node(**tree, root, p);
  Remeasured sizes;
  sizes.before = before != nullptr ? before->size : 0;
  const auto rest = util::path::relative_components(p, root);
  std::optional<scanner::Node> replacement =
      measure_again(on_disk, state.noted, totals,
                    rest && !rest->empty() ? std::optional(map->device) : std::nullopt);
  sizes.after = replacement ? replacement->size : 0;
  if (before != nullptr) sizes.still_linked = still_linked(*before, replacement);

  if (!rest) return sizes;
  if (!rest->empty()) {
    scanner::replace_node(**tree, *rest, std::move(replacement), left);
    date_parent_afresh(**tree, *rest, on_disk);
  } else if (replacement && replacement->is_dir && !replacement->unreadable) {
    // The root keeps the name it was given when it was scanned.
    replacement->name = std::move((*tree)->name);
    **tree = std::move(*replacement);
  } else {
    // A root that is gone, no folder or no longer readable leaves the map as it was.
    sizes.after = sizes.before;
  }
  return sizes;
}

std::uint64_t add_to_tree(MapState& state, scanner::ScanCounters& totals, std::string_view p) {
  auto map = state.stored.write();
  std::optional<scanner::Node>* tree = &map->tree;
  const std::string& root = map->root;
  if (!tree->has_value()) return 0;
  const auto rest = util::path::relative_components(p, root);
  if (!rest) return 0;
  // The deepest folder on the way that the tree holds, and the first one below it that it lacks.
  std::string held = root;
  const scanner::Node* holder = &**tree;
  std::size_t depth = 0;
  for (; depth < rest->size(); ++depth) {
    std::string next = util::path::join(held, (*rest)[depth]);
    const scanner::Node* below = scanner::find_node(*holder, held, next);  // one step down
    if (below == nullptr) break;
    held = std::move(next);
    holder = below;
  }
  // Only a folder can take a new one, and nothing is measured for one that could not.
  if (depth == rest->size() || !holder->is_dir) return 0;
  const std::string missing = util::path::join(held, (*rest)[depth]);
  // A folder that the scan leaves out for privacy stays out (the Mac's ~/.Trash without Full Disk
  // Access), as the scan job decides it.
  if (scanner::SkipRules(scan_skip_list(state)).skips((*rest)[depth], missing)) return 0;
  const auto on_disk = disk_path(root, missing);
  if (!on_disk) return 0;
  platform::Meta meta;
  if (platform::stat_path(std::string(without_trailing_separators(*on_disk)), meta) != 0 ||
      meta.kind != platform::Kind::directory || meta.dev != map->device)
    return 0;
  std::optional<scanner::Node> folder = measure_again(*on_disk, state.noted, totals, map->device);
  if (!folder) return 0;
  folder->name = util::path::component_text((*rest)[depth]);
  return static_cast<std::uint64_t>(
      scanner::add_node(**tree, std::span(rest->data(), depth), std::move(*folder)));
}

std::uint64_t put_back_in_tree(MapState& state, scanner::ScanCounters& totals, std::string_view p,
                               const std::string& on_disk) {
  bool held = false;
  {
    const auto map = state.stored.read();
    if (!map->tree) return 0;
    held = scanner::find_node(*map->tree, map->root, p) != nullptr;
  }
  if (held) return remeasure_in_tree(state, totals, p, on_disk).after;
  auto map = state.stored.write();
  if (!map->tree) return 0;
  const auto rest = util::path::relative_components(p, map->root);
  if (!rest || rest->empty()) return 0;
  std::optional<scanner::Node> item = measure_again(on_disk, state.noted, totals, map->device);
  if (!item) return 0;
  item->name = util::path::component_text(rest->back());
  return static_cast<std::uint64_t>(
      scanner::add_node(*map->tree, std::span(rest->data(), rest->size() - 1), std::move(*item)));
}

Result<std::uint64_t> refresh_folder(MapState& state, scanner::ScanCounters& totals,
                                     std::string_view path) {
  std::string root;
  {
    const auto map = state.stored.read();
    if (!map->tree) return Error{"no scan yet"};
    if (map->file) return Error{std::string(kFromScanFile)};
    root = map->root;
    const scanner::Node* node = scanner::find_node(*map->tree, root, path);
    if (node == nullptr) return Error{"path not in tree"};
    if (!node->is_dir) return Error{"only a folder can be refreshed"};
  }
  const auto on_disk = disk_path(root, path);
  if (!on_disk) {
    if (on_disk.error_kind() == ErrorKind::changed)
      return Error{"A folder on the way to this one changed on disk since the scan — scan again."};
    return Error{on_disk.error()};
  }
  return remeasure_in_tree(state, totals, path, *on_disk).after;
}

}  // namespace kestrin::map
