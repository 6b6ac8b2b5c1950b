// Where macOS installs programs (Homebrew's bin folders and the system's) and applications (app
// bundles in /Applications and ~/Applications).

#include <string>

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

bool program_on_system(std::string_view name, std::string_view /*home*/) {
  for (std::string_view folder : {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/bin"})
    if (exists_following_links(util::path::join(folder, name))) return true;
  return false;
}

bool application_installed(std::string_view name, std::string_view home) {
  const std::string bundle = std::string(name) + ".app";
  return exists_following_links("/Applications/" + bundle) ||
         exists_following_links(util::path::join(home, "Applications/" + bundle));
}

}  // namespace kestrin::platform
