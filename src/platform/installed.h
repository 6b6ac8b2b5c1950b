#pragma once
// Whether the program or application that owns a folder is still installed, looked for where
// this system and its users install them. Owners and cleanup programs are looked for in the same
// folders, in the same order.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::platform {

// What decides where programs are looked for.
struct ProgramPlaces {
  std::string home;
  // The PATH the application was started with (read once, at start-up): its folders are looked
  // in after this system's own.
  std::string user_path;
  // A PATH folder that is this folder or lies inside it is never looked in (by their real
  // paths); empty for none.
  std::string excluded;
};

// The PATH of this process's environment, empty when it has none.
std::string user_search_path();

// The folders where this system installs programs, for everyone or for the user of `home`, in
// search order: on Linux the system's bin folders, /snap/bin, Homebrew's and Flatpak's, then
// ~/.local/bin, ~/.cargo/bin, ~/go/bin, ~/.bun/bin, ~/.deno/bin and the version managers' shims
// and bins (nvm's current, volta, fnm, asdf, mise, pyenv, rbenv).
std::vector<std::string> system_program_folders(std::string_view home);

// system_program_folders, then each folder of `places.user_path` that it does not list already
// and that may be trusted: an absolute path ("." and relative or empty entries are skipped)
// outside `places.excluded`, which exists and which no one but root and this user can change
// (its real path and every folder above it owned by root or this user, and writable by no one
// else unless it has the sticky bit). Reads the disk at every call.
std::vector<std::string> program_folders(const ProgramPlaces& places);

// The full path of the program called `name` in the first of program_folders that holds an
// entry of that name (links followed; a failed look counts as absent). In a folder from the PATH
// the program counts only when no one but root and this user can change it (by its real path:
// owned by root or this user, writable by no one else, in folders that pass the same test).
std::optional<std::string> find_program(std::string_view name, const ProgramPlaces& places);

// True when an application called `name` is installed. On Linux: a desktop entry whose Name is
// `name` (compared without case) in the applications folders of $XDG_DATA_HOME and
// $XDG_DATA_DIRS, or among the entries Flatpak and Snap export. On macOS: `name`.app in
// /Applications or ~/Applications. Reads the disk at every call.
bool application_installed(std::string_view name, std::string_view home);

}  // namespace kestrin::platform
