#include "commands/clean.h"

#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "cleaner/clean.h"
#include "commands/guards.h"
#include "platform/fs.h"
#include "platform/trash.h"
#include "scanner/entry.h"
#include "scanner/scan_tree.h"
#include "util/log.h"
#include "util/path.h"
#include "util/text.h"

namespace kestrin::commands {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";
constexpr std::string_view kChangedSinceScan =
    "This item changed on disk since the scan — scan again before cleaning it.";
constexpr std::string_view kDotComponents =
    "can't clean a path written with \".\" or \"..\" — pick the item in the map";
constexpr std::string_view kInTrash =
    "This is in the Trash already — empty the Trash to free its space.";
constexpr std::string_view kTrashItself =
    "This is a Trash folder — empty it from the file manager to free its space.";
constexpr std::string_view kNameReadsLikeAnother =
    "Another item in the same folder has a name that reads the same — clean it in the file "
    "manager instead.";

// `p` without trailing separators, so that a status query without link-following looks at the
// entry itself and not, through a trailing "/", at the folder a link points to.
std::string_view without_trailing_separators(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  return p;
}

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

// Where the item that `p` names in the tree scanned from `root` is on disk now. The tree and the
// page know names only as text, so a component that holds U+FFFD may stand for a name that is
// not UTF-8: it is looked up in its folder. Every folder on the way below the root (the root
// included) must still be a folder: one that was swapped for a symbolic link since the scan
// would lead the clean out of the scanned tree. (What changes after this check is not seen;
// the Trash then still moves only the last component itself, never what a link points to.)
Result<std::string> disk_path(const std::string& root, std::string_view p) {
  const auto rest = util::path::relative_components(p, root);
  if (!rest) return Error{"path not in tree"};
  // The root is looked at as the scan was given it: a final "/" follows a link, as it did then.
  std::string current = root;
  for (const std::string_view component : *rest) {
    platform::Meta meta;
    if (platform::stat_path(current, meta) == 0 && meta.kind != platform::Kind::directory)
      return Error{std::string(kChangedSinceScan)};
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

// What is at `p` now, measured afresh: a rescanned (and sorted) folder, a file node of any size
// for anything else (a link is not followed), or none when nothing is there any more. The rescan
// has counters of its own (a cancel meant for a scan job must not cut it short) and adds its
// counts to the application's afterwards.
std::optional<scanner::Node> measure_again(std::string_view p, scanner::ScanCounters& totals) {
  const std::string item(without_trailing_separators(p));
  platform::Meta meta;
  if (platform::stat_path(item, meta) != 0) return std::nullopt;
  if (meta.kind != platform::Kind::directory)
    return scanner::entry_node(util::path::file_name(item).value_or(""), meta);
  scanner::ScanCounters own;
  scanner::Node tree = scanner::scan_tree(item, meta, own);
  totals.entries.fetch_add(own.entries.load(), std::memory_order_relaxed);
  totals.errors.fetch_add(own.errors.load(), std::memory_order_relaxed);
  return tree;
}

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
  const Error changed{std::string(kChangedSinceScan)};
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

// Corrects the stored tree after `p` (on disk at `on_disk`) was cleaned and returns the bytes
// freed. Holds the tree's write lock for the whole update, rescan included, so no view sees a
// half-updated tree.
std::uint64_t update_tree(AppState& state, std::string_view p, const std::string& on_disk) {
  auto tree = state.tree.write();
  const std::string root = *state.root.read();
  if (!tree->has_value()) return 0;

  const scanner::Node* before = scanner::find_node(**tree, root, p);
  const std::uint64_t old_size = before != nullptr ? before->size : 0;
  std::optional<scanner::Node> replacement = measure_again(on_disk, state.counters);
  const std::uint64_t new_size = replacement ? replacement->size : 0;
  const std::uint64_t freed = old_size > new_size ? old_size - new_size : 0;

  if (const auto rest = util::path::relative_components(p, root))
    scanner::replace_node(**tree, *rest, std::move(replacement));
  return freed;
}

// What the checks of a clean found out about the item.
struct CleanTarget {
  std::string root;         // the stored tree's root
  std::int64_t device = 0;  // and its device
  bool is_dir = false;      // the item's node is a folder
  const rules::Rule* rule;  // the item's rule; may be null
};

// The refusals of clean_path, in order. Only the tree is read.
Result<CleanTarget> check_clean(AppState& state, std::string_view path) {
  CleanTarget target{};
  std::optional<std::string> held;  // a place inside the folder that must not go with it
  {
    const auto tree = state.tree.read();
    if (!tree->has_value()) return Error{"no scan yet"};
    target.root = *state.root.read();
    target.device = state.root_device;
    if (has_dot_component(path)) return Error{std::string(kDotComponents)};
    const scanner::Node* node = scanner::find_node(**tree, target.root, path);
    if (node == nullptr) return Error{"path not in tree"};
    if (util::path::equal(path, target.root)) return Error{"can't clean the scan root itself"};
    target.is_dir = node->is_dir;
    if (node->is_dir) held = guarded_inside(state, *node, path);
  }  // the cleanup runs without the tree lock, so views keep working meanwhile

  // Twin of explain's `cleanable` (commands/explain.cpp), which only decides whether the button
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
  if (held) {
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

Result<nlohmann::ordered_json> clean_path_command(AppState& state, std::string_view path) {
  const std::lock_guard one_clean_at_a_time(state.clean_lock);
  const auto target = check_clean(state, path);
  if (!target) return Error{target.error()};

  const auto on_disk = disk_path(target->root, path);
  if (!on_disk) return Error{on_disk.error()};
  if (auto same = still_the_scanned_item(*on_disk, target->is_dir, target->device); !same)
    return Error{same.error()};

  cleaner::CleanGuards guards;
  guards.stopper = &state.cleaner;
  guards.before_trash = [&]() -> Status {
    if (platform::trash_place(*on_disk) != platform::TrashPlace::none)
      return Error{std::string(kTrashItself)};
    return still_the_scanned_item(*on_disk, target->is_dir, target->device);
  };
  auto done = cleaner::clean_item(*on_disk, target->rule, state.home, guards);
  if (!done) {
    // A cleaner that was stopped may have removed part of the item already: the map follows,
    // unless the application is closing.
    if (state.cleaner.stopped() && !state.closing.load()) (void)update_tree(state, path, *on_disk);
    return Error{done.error()};
  }

  const std::uint64_t freed = update_tree(state, path, *on_disk);
  nlohmann::ordered_json out;
  out["freed"] = freed;
  out["method"] = std::move(done->method);
  out["detail"] = std::move(done->detail);
  return out;
}

Status start_clean(const AppHandle& app, std::string path) {
  AppState& state = *app.state;
  if (state.cleaning.exchange(true, std::memory_order_acq_rel))
    return Error{"a clean is already running"};
  // The checks answer at once; the job makes them again, under the clean lock, before it acts.
  if (auto target = check_clean(state, path); !target) {
    state.cleaning.store(false);
    state.cleaning.notify_all();
    return Error{target.error()};
  }
  state.cleaner.reset();
  try {
    std::thread([app, path = std::move(path)] {
      auto outcome = clean_path_command(*app.state, path);
      app.state->cleaning.store(false);
      app.state->cleaning.notify_all();
      if (outcome) {
        util::log_line("clean-done emitted: " + send_event(app, "clean-done", *outcome));
      } else {
        util::log_line("clean error: " + outcome.error());
        (void)send_event(app, "clean-error", outcome.error());
      }
    }).detach();
  } catch (const std::system_error&) {
    state.cleaning.store(false);
    state.cleaning.notify_all();
    return Error{"failed to spawn thread"};
  }
  return Done{};
}

void cancel_clean(AppState& state) {
  if (state.cleaning.load()) state.cleaner.stop();
}

}  // namespace kestrin::commands
