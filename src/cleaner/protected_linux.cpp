#include <array>

#include "cleaner/system_places.h"

namespace kestrin::cleaner {
namespace {

// The personal folders the shared list has no name for, the secrets, and application data as
// wholes (the places inside them are cleaned by the rules that name them).
constexpr std::array<std::string_view, 13> kProtectedUnderHome = {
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

constexpr std::array<std::string_view, 5> kSystemTrees = {"/usr", "/etc", "/boot", "/opt",
                                                          "/var/lib"};

// What the package managers install and keep: the distribution's (/usr, /etc, /boot, /opt and
// its state under /var/lib, which holds Flatpak's system installation /var/lib/flatpak too),
// snapd's (/snap) and Nix's (/nix/store). A cache inside one (__pycache__ of a package) belongs
// to the package, which its manager removes with it.
constexpr std::array<std::string_view, 7> kManagedTrees = {"/usr",     "/etc",  "/boot",     "/opt",
                                                           "/var/lib", "/snap", "/nix/store"};

}  // namespace

std::span<const std::string_view> system_protected_under_home() { return kProtectedUnderHome; }

std::span<const std::string_view> system_trees() { return kSystemTrees; }

std::span<const std::string_view> system_managed_trees() { return kManagedTrees; }

}  // namespace kestrin::cleaner
