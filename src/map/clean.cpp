#include "map/clean.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "map/guards.h"
#include "map/remeasure.h"
#include "platform/fs.h"
#include "platform/mounts.h"
#include "platform/trash.h"
#include "scanner/entry.h"
#include "scanner/links.h"
#include "scanner/node.h"
#include "scanner/scan_tree.h"
#include "util/path.h"
#include "util/text.h"

namespace kestrin::map {
namespace {

constexpr std::string_view kDotComponents =
    "can't clean a path written with \".\" or \"..\" — pick the item in the map";
constexpr std::string_view kInTrash =
    "This is in the Trash already — empty the Trash to free its space.";
constexpr std::string_view kTrashNotEmptied =
    "The Trash was not emptied — its command ended without removing anything. Empty it from the "
    "file manager.";
constexpr std::string_view kTrashItself =
    "This is a Trash folder — empty it from the file manager to free its space.";
constexpr std::string_view kUnreadable =
    "This folder can't be read by your account — Kestrin never cleans what it could not look "
    "inside.";
constexpr std::string_view kMountedOnItem =
    "Another filesystem is mounted here — unmount it first; Kestrin never cleans across a mount.";

// True when `path` holds a "." or ".." component: the tree never names a node that way, and the
// Trash would fold such a path as text, away from what the kernel reaches through it.
bool has_dot_component(std::string_view path) {
  for (const std::string_view component : util::path::components(path))
    if (component == "." || component == "..") return true;
  return false;
}

// What the scan saw of the item.
struct ScannedItem {
  bool is_dir = false;
  std::int64_t device = 0;  // the scan's
  std::uint64_t ino = 0;    // 0: not known
};

// Whether `meta` is the entry the scan saw: of the node's kind, on the scan's device, the same
// inode.
bool is_the_scanned_entry(const platform::Meta& meta, const ScannedItem& scanned) {
  const bool kind_matches = scanned.is_dir ? meta.kind == platform::Kind::directory
                                           : meta.kind == platform::Kind::regular;
  return kind_matches && meta.dev == scanned.device &&
         (scanned.ino == 0 || meta.ino == scanned.ino);
}

// Whether the item at `on_disk` is still the one the scan saw (is_the_scanned_entry), reached
// with no symbolic link on the way (every folder above it is where the tree says). When nothing
// can be read there, the Trash is left to fail and say why.
Status still_the_scanned_item(const std::string& on_disk, const ScannedItem& scanned) {
  const Error changed{std::string(kChangedSinceScan), ErrorKind::changed};
  const std::string item(without_trailing_separators(on_disk));
  platform::Meta meta;
  if (platform::stat_path(item, meta) != 0) return Done{};
  if (!is_the_scanned_entry(meta, scanned)) return changed;
  const auto folder = util::path::parent(item);
  if (!folder) return changed;
  const auto real_folder = platform::real_path(std::string(*folder));
  if (!real_folder || !util::path::equal(*real_folder, *folder)) return changed;
  return Done{};
}

// `inner`, a place inside the folder `folder`, as the path from that folder down to it.
std::string inner_name(std::string_view inner, std::string_view folder) {
  std::string name;
  for (const std::string_view part :
       util::path::relative_components(inner, folder).value_or(std::vector<std::string_view>{})) {
    if (!name.empty()) name += '/';
    name += part;
  }
  return util::text::lossy_utf8(name);
}

Error holds_mount(std::string_view mount, std::string_view folder) {
  return Error{"This folder holds another filesystem mounted at " + inner_name(mount, folder) +
               " — unmount it first; Kestrin never cleans across a mount."};
}

Error holds_guarded(std::string_view place, std::string_view folder) {
  return Error{"This folder holds " + inner_name(place, folder) +
               ", which Kestrin never one-click cleans — clean what is inside it instead."};
}

// Whether a filesystem is mounted at the item at `on_disk` or anywhere below it now, as its
// metadata and the system's table of mounts tell; the table also lists mounts below folders that
// cannot be listed, which a move would take along all the same. A table that cannot be read
// refuses the clean. Nothing at `on_disk`: the clean fails on its own later.
Status no_mount_now(const std::string& on_disk, std::int64_t device) {
  const std::string item(without_trailing_separators(on_disk));
  platform::Meta meta;
  if (platform::stat_path(item, meta) != 0 || meta.kind != platform::Kind::directory) return Done{};
  if (scanner::mounted_at(item, meta, device)) return Error{std::string(kMountedOnItem)};
  const auto mounts = platform::mounts_inside(item);
  if (!mounts)
    return Error{"Could not read where filesystems are mounted (" + mounts.error() +
                 ") — nothing was cleaned."};
  if (!mounts->empty()) return holds_mount(mounts->front(), item);
  return Done{};
}

// A fresh look at the folder at `on_disk` (the item `path` of the tree) for what the stored tree
// cannot show: a mount made since the scan, or a place made since then that must not go with it.
// The folder is scanned again as a scan does it (no link followed, no mount entered) and the
// whole tree read is looked at as the stored one is. Everything a move of the folder takes is in
// that tree, but for what lies below a folder that cannot be listed (the system's table of mounts
// covers mounts there).
// `seen`, when given, takes the tree that was scanned.
Status nothing_new_inside(const MapState& state, std::string_view root, const std::string& on_disk,
                          std::string_view path, const rules::Rule* rule, std::int64_t device,
                          std::optional<scanner::Node>* seen = nullptr) {
  if (auto mounts = no_mount_now(on_disk, device); !mounts) return mounts;
  const std::string item(without_trailing_separators(on_disk));
  platform::Meta meta;
  if (platform::stat_path(item, meta) != 0 || meta.kind != platform::Kind::directory) return Done{};
  scanner::ScanCounters own;  // a look, not a scan: its counts are not the application's
  const scanner::Node tree = scanner::scan_tree(item, meta, own, {}, &state.noted);
  const Inside inside = look_inside(state, TreeRules(state), ProtectedHome(state), tree, path);
  if (seen != nullptr) *seen = tree;
  if (inside.mount) return holds_mount(*inside.mount, path);
  if (inside.guarded && !empties_a_trash(state, root, path, rule))
    return holds_guarded(*inside.guarded, path);
  return Done{};
}

// What of `node` no name outside it keeps on the disk.
std::uint64_t unshared(const scanner::Node& node) {
  const std::uint64_t shared = scanner::shared_bytes(node);
  return node.size > shared ? node.size - shared : 0;
}

// What the checks of a clean found out about the item.
struct CleanTarget {
  std::string root;            // the stored tree's root
  ScannedItem scanned;         // the item's node, on the tree's device
  const rules::Rule* rule;     // the item's rule; may be null
  std::uint64_t unshared = 0;  // of the item's node (unshared)
};

// The refusals of clean_path, in order. Only the tree is read.
Result<CleanTarget> check_target(const MapState& state, std::string_view path) {
  CleanTarget target{};
  std::optional<std::string> held;   // a place inside the folder that must not go with it
  std::optional<std::string> mount;  // a mount point inside it
  bool alone = false;                // a part that may go without its place (alone_in_place)
  {
    const auto map = state.stored.read();
    if (!map->tree) return Error{"no scan yet"};
    if (map->file) return Error{std::string(kFromScanFile)};
    target.root = map->root;
    target.scanned.device = map->device;
    if (has_dot_component(path)) return Error{std::string(kDotComponents)};
    const scanner::Node* node = scanner::find_node(*map->tree, target.root, path);
    if (node == nullptr) return Error{"path not in tree"};
    if (util::path::equal(path, target.root)) return Error{"can't clean the scan root itself"};
    if (node->mount_point) return Error{std::string(kMountedOnItem)};
    if (node->unreadable) return Error{std::string(kUnreadable)};
    target.scanned.is_dir = node->is_dir;
    target.scanned.ino = node->ino;
    target.unshared = unshared(*node);
    const TreeRules rules(state, *map);
    const ProtectedHome protected_places(state);
    Inside inside =
        node->is_dir ? look_inside(state, rules, protected_places, *node, path) : Inside{};
    alone = alone_in_place(state, *map, rules, protected_places, path, inside).has_value();
    held = std::move(inside.guarded);
    mount = std::move(inside.mount);
  }  // the cleanup runs without the map's lock, so views keep working meanwhile

  // Twin of may_offer_clean (map/guards.h), which only decides whether the button
  // shows; these refusals are what actually guard the clean.
  target.rule = state.rules.match_path(path);
  if (is_protected(state, path))
    return Error{"This location is protected — Kestrin never one-click cleans it."};
  if (auto managed = managed_by_system(path)) return Error{std::move(*managed)};
  // Without a rule of its own, an item inside personal or system-managed data is guarded by it,
  // and one inside a safe or caution place goes only with that place.
  const rules::Rule* deciding =
      target.rule != nullptr ? target.rule : state.rules.enclosing_rule(path);
  if (deciding != nullptr &&
      (deciding->safety == rules::Tier::your_files || deciding->safety == rules::Tier::system))
    return Error{"This is your data or system-managed — clean it manually if you're sure."};
  if (inside_a_trash(path)) return Error{std::string(kInTrash)};
  // Known from the path, as the move's own guard would find it.
  if (refused_as_a_trash(state, target.root, path, target.rule))
    return Error{std::string(kTrashItself)};
  if (mount) return holds_mount(*mount, path);
  // A mount made since the scan, as the system's table has it now; the job asks again of the item
  // on disk, and refuses when the table cannot be read.
  if (const auto mounts = platform::mounts_inside(std::string(path)); mounts && !mounts->empty())
    return holds_mount(mounts->front(), path);
  if (held && !empties_a_trash(state, target.root, path, target.rule))
    return holds_guarded(*held, path);
  // Last, so that explain, which offers no clean of a part, gives this reason only where nothing
  // else would refuse it first.
  if (deciding != nullptr && deciding != target.rule && !alone) return Error{part_of(*deciding)};
  return target;
}

}  // namespace

Status check_clean(const MapState& state, std::string_view path) {
  if (auto target = check_target(state, path); !target) return Error{target.error()};
  return Done{};
}

Result<Cleaned> clean(MapState& state, std::string_view path, const CleanJob& job, CleanWay way) {
  const auto target = check_target(state, path);
  if (!target) return Error{target.error()};

  const auto on_disk = disk_path(target->root, path);
  if (!on_disk) return Error{on_disk.error()};
  if (auto same = still_the_scanned_item(*on_disk, target->scanned); !same) {
    // A filesystem mounted on the item since the scan makes it another entry too: say so.
    if (auto mounts = no_mount_now(*on_disk, target->scanned.device); !mounts)
      return Error{mounts.error()};
    return Error{same.error()};
  }
  // The fresh look comes just before what changes the disk: the owner's command, else the move.
  // What each look saw of a folder is kept for the outcome's figures.
  const rules::Rule* acting = way == CleanWay::to_trash ? nullptr : target->rule;
  std::vector<std::uint64_t> looked;  // the unshared bytes of the folder at each look
  const auto look = [&] {
    std::optional<scanner::Node> seen;
    Status fresh = nothing_new_inside(state, target->root, *on_disk, path, target->rule,
                                      target->scanned.device, &seen);
    if (seen) looked.push_back(unshared(*seen));
    return fresh;
  };
  const platform::ProgramPlaces places = program_places(state, target->root);
  if (cleaner::runs_cleaner(acting, places))
    if (auto fresh = look(); !fresh) return Error{fresh.error()};

  cleaner::CleanGuards guards;
  guards.stopper = &job.stopper;
  // What the Trash is handed was opened through no link; it must be the entry scanned.
  guards.before_trash = [&](const platform::TrashItem& item) -> Status {
    if (platform::trash_place(*on_disk) != platform::TrashPlace::none)
      return Error{std::string(kTrashItself)};
    if (!is_the_scanned_entry(item.meta, target->scanned))
      return Error{std::string(kChangedSinceScan), ErrorKind::changed};
    if (auto same = still_the_scanned_item(*on_disk, target->scanned); !same) return same;
    return look();
  };
  auto done = cleaner::clean_item(std::string(without_trailing_separators(*on_disk)), acting,
                                  places, guards);
  if (!done && done.error_kind() == ErrorKind::changed)
    return Error{std::string(kChangedSinceScan), ErrorKind::changed};
  if (!done) {
    // A cleaner that was stopped may have removed part of the item already: the map follows,
    // unless the application is closing.
    if (job.stopper.stopped() && !job.closing.load())
      (void)remeasure_in_tree(state, job.totals, path, *on_disk);
    return Error{done.error()};
  }

  const bool by_owner = done->method == cleaner::Method::owner_command;
  const auto sizes =
      remeasure_in_tree(state, job.totals, path, *on_disk,
                        by_owner ? scanner::LeftNames::deleted : scanner::LeftNames::elsewhere);
  Cleaned out;
  out.freed = sizes.before > sizes.after ? sizes.before - sizes.after : 0;
  out.method = done->method;
  out.detail = std::move(done->detail);
  if (by_owner) {
    // The Trash's command can end well and empty nothing (where the desktop's Trash service is
    // not running): that is no success.
    if (out.freed == 0 && empties_a_trash(state, target->root, path, target->rule))
      return Error{std::string(kTrashNotEmptied)};
    if (out.freed == 0) out.detail += " ran but freed nothing";
    out.reclaimed = out.freed - std::min(out.freed, sizes.still_linked);
    return out;
  }
  // A move: the last look saw what was moved, the first one what the failed command began with.
  out.in_trash = looked.empty() ? target->unshared : looked.back();
  if (done->command_failed_first && looked.size() >= 2 && looked.front() > looked.back())
    out.reclaimed = looked.front() - looked.back();
  if (done->trashed) {
    out.trash_entry =
        util::path::join(util::path::join(done->trashed->trash, "files"), done->trashed->name);
    state.moved.write()->insert_or_assign(std::string(path), std::move(*done->trashed));
  }
  remeasure_the_trash(state, job.totals, target->root);
  return out;
}

// What went to the Trash still takes room on the disk: the home's Trash, when the map holds it,
// is measured again so that it shows what it holds now. A Trash that the move made (on an account
// that never used one, the move makes ~/.local/share/Trash and the folders above it) joins the map.
void remeasure_the_trash(MapState& state, scanner::ScanCounters& totals, const std::string& root) {
  const std::string trash = platform::home_trash_folder();
  if (util::path::equal(trash, root) || !util::path::has_prefix(trash, root)) return;
  if (add_to_tree(state, totals, trash) > 0) return;
  if (const auto on_disk = disk_path(root, trash))
    (void)remeasure_in_tree(state, totals, trash, *on_disk);
}

}  // namespace kestrin::map
