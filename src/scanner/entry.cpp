/*
 * Sorts each directory entry into a role and builds the nodes for the roles that need one made
 * here. entry_role settles non-folders by kind and allocated size alone; a folder gets its full
 * path built, then passes the skip, leaf and mount tests in that order, and the first match wins.
 * SkipRules and MountPoints are filled beforehand and only read during those tests.
 */
#include "scanner/entry.h"

#include <algorithm>
#include <array>

#include "platform/mounts.h"
#include "scanner/links.h"
#include "scanner/scan.h"
#include "util/text.h"

namespace kestrin::scanner {
namespace {

constexpr std::array<std::string_view, 6> kSkippedEndings = {
    ".photoslibrary", ".migratedphotolibrary", ".musiclibrary",
    ".tvlibrary",     ".imovielibrary",        ".fcpbundle",
};

constexpr std::array<std::string_view, 13> kSkippedNames = {
    "com.apple.tv",
    "com.apple.Music",
    "com.apple.homed",
    "com.apple.HomeKit",
    "com.apple.podcasts",
    "com.apple.AddressBook",
    "com.apple.homeenergyd",
    "com.apple.avfoundation",
    "com.apple.mediaremoted",
    "com.apple.photolibraryd",
    "com.apple.CalendarAgent",
    "com.apple.mediaanalysisd",
    "com.apple.photoanalysisd",
};

}  // namespace

NotedNames::NotedNames(std::span<const std::string> names) {
  for (const std::string& name : names) {
    // A name's index in names_ is its bit number, so a repeated name must not use up one of the
    // seven bits.
    if (names_.size() == kMost) break;
    if (name.empty() || std::find(names_.begin(), names_.end(), name) != names_.end()) continue;
    names_.push_back(name);
    first_bytes_.set(static_cast<unsigned char>(name.front()));
  }
}

SkipRules::SkipRules(std::span<const std::string> paths) : paths_(paths.begin(), paths.end()) {}

bool SkipRules::skips(std::string_view name, std::string_view full_path) const {
  // With no paths listed, this returns before the name is copied and before the fixed names are
  // tried.
  if (!active()) return false;
  const std::string text = util::text::lossy_utf8(name);
  const std::string_view t = text;
  for (std::string_view ending : kSkippedEndings)
    if (t.ends_with(ending)) return true;
  for (std::string_view skipped : kSkippedNames)
    if (t == skipped) return true;
  return paths_.contains(full_path);
}

bool is_cloud_root(std::string_view p) {
  const auto parts = util::path::components(p);
  // Keeps the size() - 2 index below from wrapping around on a short path.
  if (parts.size() < 2) return false;
  const std::string last = util::path::component_text(parts[parts.size() - 1]);
  return (last == "Mobile Documents" || last == "CloudStorage") &&
         util::path::component_text(parts[parts.size() - 2]) == "Library";
}

MountPoints MountPoints::for_scan(const std::string& root) {
  // An empty result leaves entry_role with the mount flag and device number alone.
  if (platform::mount_roots_marked()) return {};
  const auto listed = platform::mounts_inside(root);
  return listed ? MountPoints(*listed) : MountPoints{};
}

EntryRole entry_role(const platform::Meta& meta, std::string_view dir_path, std::string_view name,
                     std::int64_t root_dev, const MountPoints& mounts, const SkipRules& skip,
                     std::string& full_path) {
  if (meta.kind != platform::Kind::directory) {
    // Size here is allocated blocks, so a sparse file with a huge length but few blocks stays
    // loose.
    return meta.kind == platform::Kind::regular && allocated_bytes(meta) >= kLargeFileBytes
               ? EntryRole::file_node
               : EntryRole::loose;
  }
  full_path = util::path::join(dir_path, name);
  // Comes first, so a listed cloud root is left out rather than recorded as a leaf.
  if (skip.skips(name, full_path)) return EntryRole::left_out;
  // Leaf tests come before the device test: a cloud root on another device is still recorded.
  // (The name test first only spares the component split for every other folder.)
  if (meta.dataless ||
      ((name == "Mobile Documents" || name == "CloudStorage") && is_cloud_root(full_path)))
    return EntryRole::leaf_folder;
  if (meta.mount_root || meta.dev != root_dev || mounts.contains(full_path))
    return EntryRole::mount_point;
  return EntryRole::folder;
}

bool mounted_at(const std::string& path, const platform::Meta& meta, std::int64_t root_dev) {
  if (meta.mount_root || meta.dev != root_dev) return true;
  // The table is asked about the parent because for_scan returns only mounts strictly inside its
  // root; asking about `path` would miss `path` itself.
  const auto parent = util::path::parent(path);
  return parent && MountPoints::for_scan(std::string(*parent)).contains(path);
}

Node entry_node(std::string_view name, const platform::Meta& meta) {
  Node node;
  node.name = util::text::lossy_utf8(name);
  node.size = allocated_bytes(meta);
  node.mtime = meta.mtime;
  node.touched = meta.mtime;
  node.ino = meta.ino;
  node.is_dir = meta.kind == platform::Kind::directory;
  // A leaf folder of 8 blocks gets size 4096 and own 4096, so loose_bytes finds 0 for it.
  node.own = node.is_dir ? node.size : 0;
  if (is_linked(meta)) node.links.hold({meta.ino, node.size, meta.nlink});
  return node;
}

// Size, own and ino keep their zero defaults, so the parent's sum gains nothing.
Node mount_node(std::string_view name, const platform::Meta& meta) {
  Node node;
  node.name = util::text::lossy_utf8(name);
  node.mtime = meta.mtime;
  node.touched = meta.mtime;
  node.is_dir = true;
  node.mount_point = true;
  return node;
}

}  // namespace kestrin::scanner
