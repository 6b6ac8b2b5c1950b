#include "lib/clean_command.h"

#include <optional>
#include <string>

#include "cleaner/clean.h"
#include "cleaner/protected.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "scanner/entry.h"

namespace kestrin {
namespace {

// `p` without trailing separators, so that a status query without link-following looks at the
// entry itself and not, through a trailing "/", at the folder a link points to.
std::string_view without_trailing_separators(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  return p;
}

// What is at `p` now, measured afresh: a rescanned (and sorted) folder, a file node of any size
// for anything else (a link is not followed), or none when nothing is there any more.
std::optional<Node> measure_again(std::string_view p, ScanCounters& counters) {
  const std::string item(without_trailing_separators(p));
  fs::Meta meta;
  if (fs::stat_path(item, meta) != 0) return std::nullopt;
  if (meta.kind == fs::Kind::directory) {
    Node node = scan_dir(item, meta.dev, counters, meta.mtime, meta.blocks, {});
    sort_tree(node);
    return node;
  }
  return entry_node(path::file_name(item).value_or(""), meta);
}

// Corrects the stored tree after `p` was cleaned and returns the bytes freed. Holds the tree's
// write lock for the whole update, rescan included, so no view sees a half-updated tree.
std::uint64_t update_tree(AppState& state, std::string_view p) {
  auto tree = state.tree.write();
  const std::string root = *state.root.read();
  if (!tree->has_value()) return 0;

  const Node* before = find(**tree, root, p);
  const std::uint64_t old_size = before != nullptr ? before->size : 0;
  std::optional<Node> replacement = measure_again(p, state.counters);
  const std::uint64_t new_size = replacement ? replacement->size : 0;
  const std::uint64_t freed = old_size > new_size ? old_size - new_size : 0;

  if (const auto rest = path::relative_components(p, root))
    fix_path(**tree, *rest, std::move(replacement));
  return freed;
}

}  // namespace

Result<nlohmann::ordered_json> clean_path_command(AppState& state, std::string_view path) {
  const std::lock_guard one_clean_at_a_time(state.clean_lock);

  {
    const auto tree = state.tree.read();
    if (!tree->has_value()) return Error{"no scan yet"};
    const std::string root = *state.root.read();
    if (find(**tree, root, path) == nullptr) return Error{"path not in tree"};
    if (path::equal(path, root)) return Error{"can't clean the scan root itself"};
  }  // the cleanup below runs without the tree lock, so views keep working meanwhile

  const Rule* rule = state.rules.match_path(path);
  if (is_protected(path, state.home))
    return Error{"This location is protected — kestrin never one-click cleans it."};
  if (rule != nullptr && (rule->safety == Tier::your_files || rule->safety == Tier::system))
    return Error{"This is your data or system-managed — clean it manually if you're sure."};

  auto done = clean(path, rule, state.home);
  if (!done) return Error{done.error()};

  const std::uint64_t freed = update_tree(state, path);
  nlohmann::ordered_json out;
  out["freed"] = freed;
  out["method"] = std::move(done->method);
  out["detail"] = std::move(done->detail);
  return out;
}

}  // namespace kestrin
