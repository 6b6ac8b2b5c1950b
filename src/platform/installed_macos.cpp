// Where macOS installs programs (Homebrew's bin folders and the system's) and applications (app
// bundles in /Applications and ~/Applications).

#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/installed.h"
#include "util/path.h"

namespace kestrin::platform {
namespace {

bool exists_following_links(const std::string& p) {
  const auto found = exists(p, FollowLinks::yes);
  return found.ok() && *found;
}

}  // namespace

std::vector<std::string> system_program_folders(std::string_view home) {
  return {"/opt/homebrew/bin",
          "/usr/local/bin",
          "/usr/bin",
          "/bin",
          "/usr/sbin",
          util::path::join(home, ".bun/bin"),
          util::path::join(home, ".cargo/bin"),
          util::path::join(home, ".local/bin")};
}

bool application_installed(std::string_view name, std::string_view home) {
  const std::string bundle = std::string(name) + ".app";
  return exists_following_links("/Applications/" + bundle) ||
         exists_following_links(util::path::join(home, "Applications/" + bundle));
}

}  // namespace kestrin::platform
