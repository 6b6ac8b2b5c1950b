// Where the FreeDesktop Trash folders lie: the home's, $XDG_DATA_HOME/Trash, and one at the top of
// each other volume. Kept apart from the move itself, so that what only reads paths needs no GIO.

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "platform/fs.h"
#include "platform/trash.h"
#include "util/path.h"

namespace kestrin::platform {
namespace {

// `folder` and its real path when that differs.
std::vector<std::string> both_forms(std::string folder) {
  std::vector<std::string> out{std::move(folder)};
  if (auto real = real_path(out.front()); real && !util::path::equal(*real, out.front()))
    out.push_back(*real);
  return out;
}

// The home's Trash as GIO finds it ($XDG_DATA_HOME/Trash), and its real path when that differs.
const std::vector<std::string>& home_trash_folders() {
  static const std::vector<std::string> folders =
      both_forms(util::path::join(g_get_user_data_dir(), "Trash"));
  return folders;
}

// ~/.local/share/Trash, in both forms, where it is not the Trash GIO uses; else nothing.
const std::vector<std::string>& left_behind_trash_folders() {
  static const std::vector<std::string> folders = [] {
    std::vector<std::string> out =
        both_forms(util::path::join(g_get_home_dir(), ".local/share/Trash"));
    if (std::any_of(out.begin(), out.end(), is_desktop_trash)) out.clear();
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

bool is_desktop_trash(std::string_view path) {
  const auto& folders = home_trash_folders();
  return std::any_of(folders.begin(), folders.end(),
                     [&](const std::string& folder) { return util::path::equal(path, folder); });
}

TrashPlace trash_place(std::string_view path) {
  for (const auto* folders : {&home_trash_folders(), &left_behind_trash_folders()})
    for (const auto& folder : *folders) {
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
