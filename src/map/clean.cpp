#include "map/clean.h"

#include <optional>
#include <string>
#include <vector>

#include "map/guards.h"
#include "map/remeasure.h"
#include "platform/fs.h"
#include "platform/trash.h"
#include "scanner/node.h"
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

// True when `path` holds a "." or ".." component: the tree never names a node that way, and the
// Trash would fold such a path as text, away from what the kernel reaches through it.
bool has_dot_component(std::string_view path) {
  for (const std::string_view component : util::path::components(path))
    if (component == "." || component == "..") return true;
  return false;
}

// Whether the item at `on_disk` is still the one the scan saw: of the node's kind, on the scan's
// device, and reached with no symbolic link on the way (every folder above it is where the tree
// says). When nothing can be read there, the Trash is left to fail and say why.
Status still_the_scanned_item(const std::string& on_disk, bool is_dir, std::int64_t device) {
  const Error changed{std::string(kChangedSinceScan), ErrorKind::changed};
  const std::string item(without_trailing_separators(on_disk));
  platform::Meta meta;
  if (platform::stat_path(item, meta) != 0) return Done{};
  const bool kind_matches =
      is_dir ? meta.kind == platform::Kind::directory : meta.kind == platform::Kind::regular;
  if (!kind_matches || meta.dev != device) return changed;
  const auto folder = util::path::parent(item);
  if (!folder) return changed;
  const auto real_folder = platform::real_path(std::string(*folder));
  if (!real_folder || !util::path::equal(*real_folder, *folder)) return changed;
  return Done{};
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

// What the checks of a clean found out about the item.
struct CleanTarget {
  std::string root;         // the stored tree's root
  std::int64_t device = 0;  // and its device
  bool is_dir = false;      // the item's node is a folder
  const rules::Rule* rule;  // the item's rule; may be null
};

// The refusals of clean_path, in order. Only the tree is read.
Result<CleanTarget> check_target(const MapState& state, std::string_view path) {
  CleanTarget target{};
  std::optional<std::string> held;  // a place inside the folder that must not go with it
  {
    const auto map = state.stored.read();
    if (!map->tree) return Error{"no scan yet"};
    if (map->file) return Error{std::string(kFromScanFile)};
    target.root = map->root;
    target.device = map->device;
    if (has_dot_component(path)) return Error{std::string(kDotComponents)};
    const scanner::Node* node = scanner::find_node(*map->tree, target.root, path);
    if (node == nullptr) return Error{"path not in tree"};
    if (util::path::equal(path, target.root)) return Error{"can't clean the scan root itself"};
    target.is_dir = node->is_dir;
    if (node->is_dir) held = guarded_inside(state, TreeRules(state, *map), *node, path);
  }  // the cleanup runs without the map's lock, so views keep working meanwhile

  // Twin of may_offer_clean (map/guards.h), which only decides whether the button
  // shows; these refusals are what actually guard the clean.
  target.rule = state.rules.match_path(path);
  if (is_protected(state, path))
    return Error{"This location is protected — kestrin never one-click cleans it."};
  // Without a rule of its own, an item inside personal or system-managed data is guarded by it.
  const rules::Rule* deciding =
      target.rule != nullptr ? target.rule : state.rules.guarding_rule(path);
  if (deciding != nullptr &&
      (deciding->safety == rules::Tier::your_files || deciding->safety == rules::Tier::system))
    return Error{"This is your data or system-managed — clean it manually if you're sure."};
  if (inside_a_trash(path)) return Error{std::string(kInTrash)};
  // Known from the path, as the move's own guard would find it.
  if (refused_as_a_trash(state, path, target.rule)) return Error{std::string(kTrashItself)};
  if (held && !empties_a_trash(state, path, target.rule)) {
    const auto inner = util::path::relative_components(*held, path);
    std::string name;
    for (const std::string_view part : inner.value_or(std::vector<std::string_view>{})) {
      if (!name.empty()) name += '/';
      name += part;
    }
    return Error{"This folder holds " + util::text::lossy_utf8(name) +
                 ", which kestrin never one-click cleans — clean what is inside it instead."};
  }
  return target;
}

}  // namespace

Status check_clean(const MapState& state, std::string_view path) {
  if (auto target = check_target(state, path); !target) return Error{target.error()};
  return Done{};
}

Result<Cleaned> clean(MapState& state, std::string_view path, const CleanJob& job) {
  const auto target = check_target(state, path);
  if (!target) return Error{target.error()};

  const auto on_disk = disk_path(target->root, path);
  if (!on_disk) return Error{on_disk.error()};
  if (auto same = still_the_scanned_item(*on_disk, target->is_dir, target->device); !same)
    return Error{same.error()};

  cleaner::CleanGuards guards;
  guards.stopper = &job.stopper;
  guards.before_trash = [&]() -> Status {
    if (platform::trash_place(*on_disk) != platform::TrashPlace::none)
      return Error{std::string(kTrashItself)};
    return still_the_scanned_item(*on_disk, target->is_dir, target->device);
  };
  auto done = cleaner::clean_item(*on_disk, target->rule, state.home, guards);
  if (!done) {
    // A cleaner that was stopped may have removed part of the item already: the map follows,
    // unless the application is closing.
    if (job.stopper.stopped() && !job.closing.load())
      (void)remeasure_in_tree(state, job.totals, path, *on_disk);
    return Error{done.error()};
  }

  const auto sizes = remeasure_in_tree(state, job.totals, path, *on_disk);
  const std::uint64_t freed = sizes.before > sizes.after ? sizes.before - sizes.after : 0;
  // The Trash's command can end well and empty nothing (where the desktop's Trash service is not
  // running): that is no success.
  if (freed == 0 && done->method == cleaner::Method::owner_command &&
      empties_a_trash(state, path, target->rule))
    return Error{std::string(kTrashNotEmptied)};
  if (done->method == cleaner::Method::trash) remeasure_the_trash(state, job.totals, target->root);
  return Cleaned{freed, done->method, std::move(done->detail)};
}

}  // namespace kestrin::map
