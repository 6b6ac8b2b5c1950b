#pragma once
// Moving one item to the user's Trash, so that it can be put back from the file manager.

#include <string>
#include <string_view>

#include "util/result.h"

namespace kestrin::platform {

// Moves the item at `path` itself (a symbolic link is moved, never its target) into the Trash
// that serves its volume, with the record the file manager needs to restore it. Fails with a
// readable reason when no Trash can take the item; the item is then left where it was. Never
// deletes anything. Blocks; may take long on slow file systems. `path` should hold no ".."
// component: GIO folds those away as text, without looking at links on the way.
Status move_to_trash(const std::string& path);

// The home's Trash folder, by its real path (where a scan of the home finds it).
std::string home_trash_folder();

// Whether `path` is that Trash, the one GIO itself uses ($XDG_DATA_HOME/Trash): as GIO names it
// or by its real path. A folder that only looks like a Trash never is.
bool is_desktop_trash(std::string_view path);

enum class TrashPlace { none, trash_folder, inside };

// Whether `path` is a Trash folder (the home's, or a volume's ".Trash-<uid>" or ".Trash"), lies
// inside one, or neither. Decided on the text, by components; the home's Trash is recognised
// both as the file manager names it and by its real path. So is ~/.local/share/Trash where
// XDG_DATA_HOME has moved the home's Trash away: a Trash left behind, whose items are guarded as
// trashed ones, though nothing empties it.
TrashPlace trash_place(std::string_view path);

}  // namespace kestrin::platform
