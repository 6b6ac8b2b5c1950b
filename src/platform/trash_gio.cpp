// The FreeDesktop Trash through GIO: items on the home volume go to $XDG_DATA_HOME/Trash, items on
// other volumes to that volume's own Trash folder, each with its .trashinfo. GIO reads HOME and
// XDG_DATA_HOME once per process. GIO falls back to nothing else: when no Trash takes the item it
// reports an error and leaves the item alone, which is exactly what we need (no permanent delete).

#include <array>
#include <cctype>
#include <vector>

#include <gio/gio.h>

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

Status move_to_trash(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  const gboolean moved = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (moved) return Done{};
  std::string message = error != nullptr ? error->message : "the Trash refused the item";
  if (error != nullptr) g_error_free(error);
  return Error{std::move(message)};
}

}  // namespace kestrin::platform
