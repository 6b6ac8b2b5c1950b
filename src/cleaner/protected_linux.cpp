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

}  // namespace

std::span<const std::string_view> system_protected_under_home() { return kProtectedUnderHome; }

std::span<const std::string_view> system_trees() { return kSystemTrees; }

}  // namespace kestrin::cleaner
