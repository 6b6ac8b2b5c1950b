/*
 * Walks one folder, without descending, and keeps the folder names that match the prefix. A folder
 * that cannot be opened gives the system's error text; otherwise the names come back sorted, with
 * a flag when a limit cut them short.
 */
#include "commands/list_folders.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/fs.h"
#include "rules/rules.h"
#include "util/text.h"

namespace kestrin::commands {

Result<FolderList> list_folders_command(std::string_view home, std::string_view path,
                                        std::string_view prefix) {
  const std::string wanted = util::text::to_lower(prefix);
  const std::string folder = rules::expand_home(path, home);
  if (folder.empty() || folder.front() != '/') return Error{"not an absolute path"};
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return Error{platform::error_text(ec.value())};

  FolderList out;
  std::size_t looked_at = 0;
  for (; it != std::filesystem::directory_iterator() && !ec; it.increment(ec)) {
    // Counted before any filter, so files and non-matching names use up the limit too.
    if (++looked_at > kListedEntries) {
      out.more = true;
      break;
    }
    std::error_code kind_error;
    if (!it->is_directory(kind_error)) continue;  // follows a link, as a typed path would
    const std::string name = it->path().filename().string();
    if (!util::text::is_valid_utf8(name)) continue;
    if (!wanted.empty() && !util::text::to_lower(name).starts_with(wanted)) continue;
    out.names.push_back(name);
  }
  std::sort(out.names.begin(), out.names.end());
  // Cut only after sorting, so the names kept are the first 200 in byte order, where "Zoo"
  // precedes "apple".
  if (out.names.size() > kListedFolders) {
    out.names.resize(kListedFolders);
    out.more = true;
  }
  return out;
}

}  // namespace kestrin::commands
