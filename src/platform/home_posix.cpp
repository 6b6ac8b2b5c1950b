#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/home.h"
#include "util/path.h"

namespace kestrin::platform {

std::optional<std::string> home_directory() {
  if (const char* env = std::getenv("HOME"); env != nullptr && *env != '\0')
    return std::string(env);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system sets no fixed limit, hence the fallback size.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user id without an account entry also returns 0, with `found` left null, so both are tested.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0')
    return std::string(found->pw_dir);
  return std::nullopt;
}

namespace {

// An XDG base directory variable, when it holds an absolute path.
std::optional<std::string> absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::string(value);
}

// `p` with repeated and trailing separators folded, as a path compares.
std::string folded(std::string_view p) {
  std::string out;
  for (const std::string_view part : util::path::components(p)) {
    if (part == "/") continue;
    out += '/';
    out += part;
  }
  return out.empty() ? std::string("/") : out;
}

// One line of user-dirs.dirs, when it names a folder.
std::optional<UserFolder> user_dirs_line(std::string_view line, std::string_view home) {
  const auto skip_blanks = [&] {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  };
  skip_blanks();
  if (!line.starts_with("XDG_")) return std::nullopt;  // a comment ("#...") or another line
  line.remove_prefix(4);
  const std::size_t key_end = line.find("_DIR");
  if (key_end == std::string_view::npos || key_end == 0) return std::nullopt;
  UserFolder folder{std::string(line.substr(0, key_end)), {}};
  line.remove_prefix(key_end + 4);
  skip_blanks();
  if (!line.starts_with('=')) return std::nullopt;
  line.remove_prefix(1);
  skip_blanks();
  if (!line.starts_with('"')) return std::nullopt;
  line.remove_prefix(1);
  // Inside the quotes, as a shell reads them: a backslash keeps the next character as it is.
  std::string value;
  bool closed = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      value += line[++i];
    } else if (line[i] == '"') {
      closed = true;
      break;
    } else {
      value += line[i];
    }
  }
  if (!closed) return std::nullopt;
  // "$HOME" alone, the desktop's way to say the folder is not used, names the home: left out
  // below.
  if (value == "$HOME") value = "$HOME/";
  if (value.starts_with("$HOME/"))
    value = std::string(home) + "/" + value.substr(6);
  else if (!value.starts_with('/'))
    return std::nullopt;
  folder.path = folded(value);
  // A folder that is the home or holds it would make the whole home its content.
  if (util::path::has_prefix(home, folder.path)) return std::nullopt;
  return folder;
}

}  // namespace

BaseDirs base_dirs_from_environment() {
  return {absolute_variable("XDG_CACHE_HOME"), absolute_variable("XDG_CONFIG_HOME"),
          absolute_variable("XDG_DATA_HOME"), absolute_variable("XDG_STATE_HOME")};
}

std::vector<UserFolder> parse_user_dirs(std::string_view text, std::string_view home) {
  std::vector<UserFolder> out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (auto folder = user_dirs_line(text.substr(0, end), home)) out.push_back(std::move(*folder));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

std::vector<UserFolder> user_folders(std::string_view home,
                                     std::optional<std::string_view> config_dir) {
  std::string config =
      config_dir ? std::string(*config_dir)
                 : absolute_variable("XDG_CONFIG_HOME").value_or(util::path::join(home, ".config"));
  std::ifstream in(util::path::join(config, "user-dirs.dirs"), std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return parse_user_dirs(text.str(), home);
}

}  // namespace kestrin::platform
