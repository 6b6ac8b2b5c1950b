#include "cleaner/protected.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/home.h"
#include "util/path.h"
#include "util/text.h"

namespace kestrin::cleaner {
namespace {

// Joined with the home folder; "" is the home folder itself.
constexpr std::array<std::string_view, 11> kProtectedUnderHome = {
    "",
    "Documents",
    "Desktop",
    "Downloads",
    "Pictures",
    "Music",
    "Movies",
    "Library",
    "Library/Mail",
    "Library/Messages",
    "Library/Application Support",
};

constexpr std::array<std::string_view, 5> kProtectedEndings = {
    ".photoslibrary", ".musiclibrary", ".tvlibrary", ".imovielibrary", ".fcpbundle",
};

constexpr std::size_t kMinUnprotectedDepth = 4;

#if defined(__APPLE__)
constexpr std::array<std::string_view, 0> kSystemProtectedUnderHome = {};
constexpr std::array<std::string_view, 0> kSystemTrees = {};
#else
// Linux: the personal folders the Mac list has no name for, the secrets, and application data as
// wholes (the places inside them are cleaned by the rules that name them).
constexpr std::array<std::string_view, 13> kSystemProtectedUnderHome = {
    "Videos",
    "Templates",
    "Public",
    ".ssh",
    ".gnupg",
    ".password-store",
    ".local/share/keyrings",
    ".pki",
    ".config",
    ".local/share",
    ".local/state",
    "snap",
    ".var/app",
};
// The system's own folders: each of them and everything directly inside them.
constexpr std::array<std::string_view, 5> kSystemTrees = {"/usr", "/etc", "/boot", "/opt",
                                                          "/var/lib"};
#endif

bool under_home_listed(std::string_view p, std::string_view home) {
  const auto listed = [&](std::string_view rel) {
    return util::path::equal(p, rel.empty() ? std::string(home) : util::path::join(home, rel));
  };
  return std::any_of(kProtectedUnderHome.begin(), kProtectedUnderHome.end(), listed) ||
         std::any_of(kSystemProtectedUnderHome.begin(), kSystemProtectedUnderHome.end(), listed);
}

bool in_system_tree(std::string_view p) {
  const auto parent = util::path::parent(p);
  return std::any_of(kSystemTrees.begin(), kSystemTrees.end(), [&](std::string_view tree) {
    return util::path::equal(p, tree) || (parent && util::path::equal(*parent, tree));
  });
}

bool is_user_folder(std::string_view p, std::string_view home) {
  const auto folders = platform::user_folders(home);
  return std::any_of(folders.begin(), folders.end(),
                     [&](const std::string& folder) { return util::path::equal(p, folder); });
}

}  // namespace

bool is_protected(std::string_view p, std::string_view home) {
  if (under_home_listed(p, home) || in_system_tree(p) || is_user_folder(p, home)) return true;
  if (const auto name = util::path::file_name(p)) {
    const std::string lowered = util::text::to_lower(*name);
    for (std::string_view ending : kProtectedEndings)
      if (lowered.ends_with(ending)) return true;
  }
  return util::path::component_count(p) < kMinUnprotectedDepth;
}

}  // namespace kestrin::cleaner
