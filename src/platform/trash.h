#pragma once
// Moving one item to the user's Trash, so that it can be put back from the file manager.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/fd.h"
#include "platform/fs.h"
#include "util/result.h"

namespace kestrin::platform {

// An item as opened for a move to the Trash: the folder that holds it, reached from "/" through
// no symbolic link and held open, so that the move takes the entry of that very folder, and the
// entry as it was measured there (a link is measured itself, never its target).
struct TrashItem {
  UniqueFd folder;   // the folder that holds the item
  std::string name;  // the item's name in `folder`
  std::string path;  // the absolute path it was opened by: its record's original path
  Meta meta;         // kind, device and inode of the entry when it was opened
  UniqueFd top;      // the top folder of the item's filesystem (the nearest mount above it)
  std::size_t top_length = 1;  // how much of `path` names `top` ("/" at least)
};

// Opens the folder of the absolute path `path` component by component from "/", following no
// symbolic link, and measures the item in it. A link (or anything but a folder) where a folder
// should be fails with ErrorKind::changed; a path that holds "." or ".." is refused. Blocks.
Result<TrashItem> open_trash_item(const std::string& path);

// Where a move to the Trash put an item: what putting it back needs.
struct Trashed {
  std::string trash;     // the Trash folder that holds files/ and info/, as an absolute path
  std::string name;      // the item's name in files/; its record is info/<name>.trashinfo
  std::string original;  // the absolute path it was moved from, as its record says
  Meta meta;             // kind, device and inode of the entry that was moved
};

// Moves `item` (a symbolic link is moved, never its target) into the Trash that serves its
// filesystem, by a rename inside that filesystem, with the record the file manager needs to put
// it back: the home's Trash for items on its filesystem, otherwise the filesystem's own Trash at
// its top folder. The record is written, flushed and read back first; when that fails the item
// stays where it was and nothing is left behind (ErrorKind::unrecorded, with a message for the
// user). An entry that is no longer the one opened (another one put in its place) is not moved
// (ErrorKind::changed). A filesystem with no Trash of its own (a memory-backed or a system one)
// refuses the item, as does a path too long for the file manager to put the item back by. Never
// deletes anything. Answers where the item went. Blocks; may take long on slow file systems.
Result<Trashed> move_to_trash(const TrashItem& item);

// Puts the item that `moved` names back where it was moved from (`moved.original`), by a rename
// that never replaces anything: when that place is taken now (by anything, even an empty folder)
// nothing moves (ErrorKind::changed). Refused as well, with nothing moved, when the Trash no
// longer holds the entry or holds another one under its name, when its record is gone or names
// another place than `moved.original` (the record is a file anyone may edit; the original place
// comes from the caller's own note of the move), and when the folder it was in is gone or is
// reached through a symbolic link now. The record is removed once the item is back. Blocks.
Status restore_from_trash(const Trashed& moved);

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
