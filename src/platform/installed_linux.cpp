// Where Linux installs programs (the system's bin folders, Snap's, Flatpak's, Homebrew's, and the
// user's own and version managers' in the home) and applications (desktop entries).

#include <array>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/installed.h"
#include "util/path.h"
#include "util/text.h"

namespace kestrin::platform {
namespace {

// In search order, kept by system_program_folders. The size is written out, so a new entry needs a
// higher count; a count too high would leave empty entries at the end.
constexpr std::array<std::string_view, 10> kSystemProgramFolders = {
    "/usr/local/bin",
    "/usr/bin",
    "/bin",
    "/usr/local/sbin",
    "/usr/sbin",
    "/sbin",
    "/snap/bin",
    "/home/linuxbrew/.linuxbrew/bin",
    "/var/lib/flatpak/exports/bin",
    "/usr/games"};
// Relative to the home, so without a leading slash; system_program_folders joins each one to it.
constexpr std::array<std::string_view, 16> kHomeProgramFolders = {
    ".local/bin",
    ".cargo/bin",
    "go/bin",
    ".bun/bin",
    ".deno/bin",
    ".linuxbrew/bin",
    ".nvm/current/bin",
    ".volta/bin",
    ".local/share/fnm/aliases/default/bin",
    ".asdf/shims",
    ".local/share/mise/shims",
    ".pyenv/shims",
    ".rbenv/shims",
    ".local/share/flatpak/exports/bin",
    ".dotnet/tools",
    ".local/share/JetBrains/Toolbox/scripts"};

// The folders holding desktop entries, nearest first.
std::vector<std::string> application_folders(std::string_view home) {
  std::vector<std::string> out;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  // An unset, empty or relative XDG_DATA_HOME falls back to the default below the home.
  out.push_back(data_home != nullptr && data_home[0] == '/'
                    ? util::path::join(data_home, "applications")
                    : util::path::join(home, ".local/share/applications"));
  const char* data_dirs = std::getenv("XDG_DATA_DIRS");
  std::string_view dirs = data_dirs != nullptr && data_dirs[0] != '\0'
                              ? std::string_view(data_dirs)
                              : std::string_view("/usr/local/share:/usr/share");
  // Empty and relative parts are skipped: "/a::b:/c" adds only /a/applications and
  // /c/applications.
  while (!dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    if (dir.starts_with("/")) out.push_back(util::path::join(dir, "applications"));
    // The last part has no colon after it. Without this test npos + 1 would wrap to 0 and the loop
    // would never end.
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
  }
  out.push_back(util::path::join(home, ".local/share/flatpak/exports/share/applications"));
  out.emplace_back("/var/lib/flatpak/exports/share/applications");
  out.emplace_back("/var/lib/snapd/desktop/applications");
  return out;
}

// The Name of a desktop entry's [Desktop Entry] group, lower-cased; empty when it has none.
std::string entry_name(const std::string& file) {
  // A file that cannot be opened yields no lines, so it gives the empty name.
  std::ifstream in(file);
  bool in_entry = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("[")) {
      // Other groups, such as a desktop action's, can have a Name of their own, which must not
      // count as the application's.
      in_entry = line == "[Desktop Entry]";
      continue;
    }
    // The first match wins. A translated key such as "Name[de]=" does not start with "Name=" and
    // is passed over.
    if (in_entry && line.starts_with("Name=")) return util::text::to_lower(line.substr(5));
  }
  return {};
}

}  // namespace

std::vector<std::string> system_program_folders(std::string_view home) {
  std::vector<std::string> out(kSystemProgramFolders.begin(), kSystemProgramFolders.end());
  for (std::string_view rel : kHomeProgramFolders) out.push_back(util::path::join(home, rel));
  return out;
}

bool application_installed(std::string_view name, std::string_view home) {
  // entry_name lower-cases its result too, so both sides compare without case.
  const std::string wanted = util::text::to_lower(name);
  for (const std::string& folder : application_folders(home)) {
    const int fd = open_dir(folder, FollowLinks::yes);
    // A folder that cannot be opened, often because it does not exist, does not end the search.
    if (fd < 0) continue;
    DirListing listing(fd);
    while (const char* entry = listing.next()) {
      const std::string_view file = entry;
      // The suffix is tested first, so that other files are not opened and read.
      if (file.ends_with(".desktop") && entry_name(util::path::join(folder, file)) == wanted)
        return true;
    }
  }
  return false;
}

}  // namespace kestrin::platform
