/*
 * Both commands check their input first and answer a refusal as an Error. A refresh checks the
 * stored tree under its read lock, finds the folder's place on disk, then leaves measuring and
 * replacing the node to remeasure_in_tree. Listing reads the disk directly and never consults the
 * tree.
 */
#include "commands/refresh.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "commands/remeasure.h"
#include "platform/fs.h"
#include "rules/rules.h"
#include "scanner/node.h"
#include "util/text.h"

namespace kestrin::commands {

Result<std::uint64_t> refresh_path_command(AppState& state, std::string_view path) {
  if (state.scanning.load()) return Error{"a scan is already running"};
  // Copied out so that the read lock ends with this block; remeasure_in_tree takes the write lock
  // on the same tree.
  std::string root;
  {
    const auto tree = state.tree.read();
    if (!tree->has_value()) return Error{"no scan yet"};
    if (state.scan_file) return Error{std::string(kFromScanFile)};
    root = *state.root.read();
    const scanner::Node* node = scanner::find_node(**tree, root, path);
    if (node == nullptr) return Error{"path not in tree"};
    if (!node->is_dir) return Error{"only a folder can be refreshed"};
  }
  const auto on_disk = disk_path(root, path);
  if (!on_disk) {
    // The shared message speaks of cleaning, so a refresh words it anew.
    if (on_disk.error() == kChangedSinceScan)
      return Error{"A folder on the way to this one changed on disk since the scan — scan again."};
    return Error{on_disk.error()};
  }
  return remeasure_in_tree(state, path, *on_disk).after;
}

Result<FolderList> list_folders_command(const AppState& state, std::string_view path,
                                        std::string_view prefix) {
  const std::string wanted = util::text::to_lower(prefix);
  const std::string folder = rules::expand_home(path, state.home);
  if (folder.empty() || folder.front() != '/') return Error{"not an absolute path"};
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return Error{platform::error_text(ec.value())};

  FolderList out;
  std::size_t looked_at = 0;
  for (; it != std::filesystem::directory_iterator() && !ec; it.increment(ec)) {
    // Entry 20,001 only sets `more`; a folder of exactly 20,000 is read whole.
    if (++looked_at > kListedEntries) {
      out.more = true;
      break;
    }
    // Kept apart from `ec`, which ends the loop: a dangling link costs only its own entry.
    std::error_code kind_error;
    if (!it->is_directory(kind_error)) continue;  // follows a link, as a typed path would
    const std::string name = it->path().filename().string();
    if (!util::text::is_valid_utf8(name)) continue;
    if (!wanted.empty() && !util::text::to_lower(name).starts_with(wanted)) continue;
    out.names.push_back(name);
  }
  // Directory order is unspecified, so sorting precedes the cut: of 250 matches, the first 200 by
  // byte order stay.
  std::sort(out.names.begin(), out.names.end());
  if (out.names.size() > kListedFolders) {
    out.names.resize(kListedFolders);
    out.more = true;
  }
  return out;
}

}  // namespace kestrin::commands
