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

// Where the XDG base directories are moved to, from XDG_CACHE_HOME, XDG_CONFIG_HOME,
// XDG_DATA_HOME and XDG_STATE_HOME: each set only when its variable holds an absolute path (the
// base directory specification ignores a relative one). Read from the environment at each call:
// call it once, at start-up.
struct BaseDirs {
  std::optional<std::string> cache, config, data, state;
};
BaseDirs base_dirs_from_environment();

// One of the user's personal folders as the desktop names it in user-dirs.dirs: the name between
// "XDG_" and "_DIR" ("DOCUMENTS") and the folder, an absolute path.
struct UserFolder {
  std::string key;
  std::string path;
};

// The lines of a user-dirs.dirs text read as the desktop reads them: `XDG_<KEY>_DIR="$HOME/..."`
// or `XDG_<KEY>_DIR="/..."`, after any spaces or tabs, with the shell's backslash escapes inside
// the quotes; "$HOME" expanded against `home`. Comment lines and lines of any other form are left
// out, and so is a folder equal to the home itself, which is how the desktop marks one as
// disabled.
std::vector<UserFolder> parse_user_dirs(std::string_view text, std::string_view home);

// The user's personal folders (parse_user_dirs) in `config_dir`/user-dirs.dirs, or, without
// `config_dir`, in $XDG_CONFIG_HOME (when absolute) or ~/.config; empty when the file is
// missing. Reads the file at every call.
std::vector<UserFolder> user_folders(std::string_view home,
                                     std::optional<std::string_view> config_dir = std::nullopt);

}  // namespace kestrin::platform
