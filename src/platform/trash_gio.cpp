// The FreeDesktop Trash through GIO: items on the home volume go to $XDG_DATA_HOME/Trash, items on
// other volumes to that volume's own Trash folder, each with its .trashinfo. GIO reads HOME and
// XDG_DATA_HOME once per process. GIO falls back to nothing else: when no Trash takes the item it
// reports an error and leaves the item alone, which is exactly what we need (no permanent delete).

#include <gio/gio.h>

#include "platform/trash.h"

namespace kestrin::platform {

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
