#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/home.h"
#include "util/path.h"

namespace kestrin::platform {

std::optional<std::string> home_directory() {
  if (const char* env = std::getenv("HOME"); env != nullptr && *env != '\0')
    return std::string(env);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0')
    return std::string(found->pw_dir);
  return std::nullopt;
}

std::vector<std::string> user_folders(std::string_view home) {
  std::string config = util::path::join(home, ".config");
  if (const char* env = std::getenv("XDG_CONFIG_HOME"); env != nullptr && env[0] == '/')
    config = env;
  std::ifstream in(util::path::join(config, "user-dirs.dirs"));
  std::vector<std::string> out;
  // Lines read XDG_<NAME>_DIR="$HOME/Folder" or XDG_<NAME>_DIR="/absolute/folder".
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("XDG_")) continue;
    const std::size_t open = line.find("=\"");
    const std::size_t close = line.rfind('"');
    if (open == std::string::npos || close <= open + 1) continue;
    std::string value = line.substr(open + 2, close - open - 2);
    if (value.starts_with("$HOME/"))
      value = util::path::join(home, value.substr(6));
    else if (value == "$HOME")
      continue;
    if (!value.starts_with("/") || util::path::equal(value, home)) continue;
    out.push_back(std::move(value));
  }
  return out;
}

}  // namespace kestrin::platform
