#pragma once
// Moving one item to the user's Trash, so that it can be put back from the file manager.

#include <string>

#include "util/result.h"

namespace kestrin::platform {

// Moves the item at `path` itself (a symbolic link is moved, never its target) into the Trash
// that serves its volume, with the record the file manager needs to restore it. Fails with a
// readable reason when no Trash can take the item; the item is then left where it was. Never
// deletes anything. Blocks; may take long on slow file systems. `path` should hold no ".."
// component: GIO folds those away as text, without looking at links on the way.
Status move_to_trash(const std::string& path);

}  // namespace kestrin::platform
