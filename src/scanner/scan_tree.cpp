#include "scanner/scan_tree.h"

#include <cerrno>

#include "util/text.h"

namespace kestrin::scanner {

namespace {

// Why the folder to scan cannot be had, in the words of someone who typed its path.
Error not_scanned(int err) {
  switch (err) {
    case ENOENT:
      return Error{platform::error_text("That folder does not exist", err)};
    case ENOTDIR:
      return Error{platform::error_text("A part of that path is a file, not a folder", err)};
    case EACCES:
    case EPERM:
      return Error{platform::error_text("Your account is not allowed to open that folder", err)};
    case EINVAL:
      return Error{platform::error_text("That path holds a character no name can hold", err)};
    default:
      return Error{platform::error_text("That folder cannot be opened", err)};
  }
}

}  // namespace

Result<platform::Meta> scan_target(const std::string& path) {
  // A path with an embedded NUL cannot name a file; handing it on would examine a shorter path.
  if (path.find('\0') != std::string::npos) return not_scanned(EINVAL);
  platform::Meta meta;
  if (const int err = platform::stat_path(path, meta); err != 0) return not_scanned(err);
  if (meta.kind != platform::Kind::directory) return Error{"That is not a folder"};
  // A root that cannot be listed would make a map of nothing.
  if (const platform::UniqueFd folder(platform::open_dir(path, platform::FollowLinks::no));
      !folder.valid())
    return not_scanned(-folder.get());
  return meta;
}

Result<Node> scan_tree(const std::string& path, ScanCounters& counters,
                       std::span<const std::string> skip_paths, const NotedNames* noted) {
  const auto target = scan_target(path);
  if (!target) return Error{target.error()};
  return scan_tree(path, *target, counters, skip_paths, noted);
}

Node scan_tree(const std::string& path, const platform::Meta& root, ScanCounters& counters,
               std::span<const std::string> skip_paths, const NotedNames* noted) {
  Node tree = scan_dir(path, root, counters, skip_paths, noted);
  sort_tree(tree);
  return tree;
}

}  // namespace kestrin::scanner
