#pragma once
// Whether the program or application that owns a folder is still installed, looked for where
// this system installs them.

#include <string_view>

namespace kestrin::platform {

// True when a program named `name` is in one of the folders where programs are installed on
// this system, for everyone or for the user of `home`: on Linux the system's bin folders,
// /snap/bin, Homebrew's, ~/.local/bin, ~/.cargo/bin, ~/go/bin, ~/.bun/bin, ~/.deno/bin and the
// version managers' shims and bins (nvm's current, volta, fnm, asdf, mise, pyenv, rbenv).
// Links are followed; a failed look counts as absent.
bool program_on_system(std::string_view name, std::string_view home);

// True when an application called `name` is installed. On Linux: a desktop entry whose Name is
// `name` (compared without case) in the applications folders of $XDG_DATA_HOME and
// $XDG_DATA_DIRS, or among the entries Flatpak and Snap export. On macOS: `name`.app in
// /Applications or ~/Applications. Reads the disk at every call.
bool application_installed(std::string_view name, std::string_view home);

}  // namespace kestrin::platform
