#include "scanner/scan_tree.h"

#include <cerrno>

#include "util/text.h"

namespace kestrin::scanner {

Result<platform::Meta> scan_target(const std::string& path) {
  // A path with an embedded NUL cannot name a file; handing it on would examine a shorter path.
  if (path.find('\0') != std::string::npos)
    return Error{util::text::lossy_utf8(path) + ": " + platform::error_text(EINVAL)};
  platform::Meta meta;
  if (const int err = platform::stat_path(path, meta); err != 0)
    return Error{util::text::lossy_utf8(path) + ": " + platform::error_text(err)};
  if (meta.kind != platform::Kind::directory) return Error{"scan target must be a directory"};
  // A root that cannot be listed would make a map of nothing.
  if (const platform::UniqueFd folder(platform::open_dir(path, platform::FollowLinks::no));
      !folder.valid())
    return Error{util::text::lossy_utf8(path) + ": " + platform::error_text(-folder.get())};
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
