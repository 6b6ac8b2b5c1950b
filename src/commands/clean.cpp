#include "commands/clean.h"

#include <optional>
#include <string>

#include "cleaner/clean.h"
#include "cleaner/protected.h"
#include "platform/fs.h"
#include "scanner/entry.h"
#include "scanner/scan_tree.h"
#include "util/path.h"
#include "util/text.h"

namespace kestrin::commands {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";
constexpr std::string_view kChangedSinceScan =
    "This item changed on disk since the scan — scan again before cleaning it.";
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
// for anything else (a link is not followed), or none when nothing is there any more.
std::optional<scanner::Node> measure_again(std::string_view p, scanner::ScanCounters& counters) {
  const std::string item(without_trailing_separators(p));
  platform::Meta meta;
  if (platform::stat_path(item, meta) != 0) return std::nullopt;
  if (meta.kind == platform::Kind::directory) return scanner::scan_tree(item, meta, counters);
  return scanner::entry_node(util::path::file_name(item).value_or(""), meta);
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

}  // namespace

Result<nlohmann::ordered_json> clean_path_command(AppState& state, std::string_view path) {
  const std::lock_guard one_clean_at_a_time(state.clean_lock);

  std::string root;
  {
    const auto tree = state.tree.read();
    if (!tree->has_value()) return Error{"no scan yet"};
    root = *state.root.read();
    if (scanner::find_node(**tree, root, path) == nullptr) return Error{"path not in tree"};
    if (util::path::equal(path, root)) return Error{"can't clean the scan root itself"};
  }  // the cleanup below runs without the tree lock, so views keep working meanwhile

  // Twin of explain's `cleanable` (commands/explain.cpp), which only decides whether the button
  // shows; these refusals are what actually guard the clean.
  const rules::Rule* rule = state.rules.match_path(path);
  if (cleaner::is_protected(path, state.home))
    return Error{"This location is protected — kestrin never one-click cleans it."};
  if (rule != nullptr &&
      (rule->safety == rules::Tier::your_files || rule->safety == rules::Tier::system))
    return Error{"This is your data or system-managed — clean it manually if you're sure."};

  const auto on_disk = disk_path(root, path);
  if (!on_disk) return Error{on_disk.error()};
  auto done = cleaner::clean_item(*on_disk, rule, state.home);
  if (!done) return Error{done.error()};

  const std::uint64_t freed = update_tree(state, path, *on_disk);
  nlohmann::ordered_json out;
  out["freed"] = freed;
  out["method"] = std::move(done->method);
  out["detail"] = std::move(done->detail);
  return out;
}

}  // namespace kestrin::commands
