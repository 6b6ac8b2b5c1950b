// Where the FreeDesktop Trash folders lie: the home's, $XDG_DATA_HOME/Trash, and one at the top of
// each other volume. Kept apart from the move itself, so that what only reads paths needs no GIO.

#include <glib.h>

#include <cctype>
#include <vector>

#include "platform/fs.h"
#include "platform/trash.h"
#include "util/path.h"

namespace kestrin::platform {
namespace {

// The home's Trash as GIO finds it ($XDG_DATA_HOME/Trash), and its real path when that differs.
const std::vector<std::string>& home_trash_folders() {
  static const std::vector<std::string> folders = [] {
    std::vector<std::string> out{util::path::join(g_get_user_data_dir(), "Trash")};
    if (auto real = real_path(out.front()); real && !util::path::equal(*real, out.front()))
      out.push_back(*real);
    return out;
  }();
  return folders;
}

// ".Trash-1000" or ".Trash": the Trash folders at the top of a volume. Matched at any depth.
bool is_volume_trash_name(std::string_view name) {
  if (name == ".Trash") return true;
  constexpr std::string_view kPrefix = ".Trash-";
  if (!name.starts_with(kPrefix) || name.size() == kPrefix.size()) return false;
  for (const char c : name.substr(kPrefix.size()))
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
  return true;
}

}  // namespace

std::string home_trash_folder() { return home_trash_folders().back(); }

TrashPlace trash_place(std::string_view path) {
  for (const auto& folder : home_trash_folders()) {
    if (util::path::equal(path, folder)) return TrashPlace::trash_folder;
    if (util::path::has_prefix(path, folder)) return TrashPlace::inside;
  }
  const auto parts = util::path::components(path);
  for (std::size_t i = 0; i < parts.size(); ++i)
    if (is_volume_trash_name(parts[i]))
      return i + 1 == parts.size() ? TrashPlace::trash_folder : TrashPlace::inside;
  return TrashPlace::none;
}

}  // namespace kestrin::platform
