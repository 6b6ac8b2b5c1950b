#pragma once
// Where the user's home folder is.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::platform {

// HOME when set and not empty, otherwise the user account database; none when neither has one.
std::optional<std::string> home_directory();

// Where users' homes lie on this kind of system, a "*" standing for any one folder name
// ("/home/*" and "/root" on Linux, "/Users/*" and "/var/root" on macOS): for trees read from
// another machine's scan file, whose homes are not this user's.
std::vector<std::string> home_places();

// The user's personal folders as the desktop names them (XDG_DESKTOP_DIR and the others in
// $XDG_CONFIG_HOME/user-dirs.dirs, "$HOME/..." expanded against `home`), as absolute paths.
// Entries that name the home folder itself or are not absolute are left out; empty when the file
// is missing. Reads the file at every call.
std::vector<std::string> user_folders(std::string_view home);

}  // namespace kestrin::platform
