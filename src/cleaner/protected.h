#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "util/path.h"

namespace kestrin::cleaner {

// True for locations that are never cleaned with one click: the home folder and its standard
// personal and library folders, media libraries and editing bundles wherever they are, and
// anything with fewer than four path components outside the home (the entries of a home as
// shallow as /root are judged as any home's are). On Linux also the folders the desktop names as
// the user's own (user-dirs.dirs, read from disk), the secrets (~/.ssh, ~/.gnupg, keyrings...),
// application data as wholes (~/.config, ~/.local/share, ~/.local/state, ~/snap, ~/.var/app), and
// /usr, /etc, /boot, /opt, /var/lib with what lies directly inside them.
bool is_protected(std::string_view path, std::string_view home);

// The tree that the system's package manager looks after and that holds `path` or is it (on
// Linux /usr, /etc, /boot, /opt, /var/lib, /snap or /nix/store; none on macOS): nothing in one is
// cleaned with one click. Compares by components; looks at nothing on disk.
std::optional<std::string_view> managed_tree(std::string_view path);
// All those trees.
std::span<const std::string_view> system_managed_trees();

// Whether a folder named `name` is protected wherever it is (a media library or an editing
// bundle).
bool protected_name(std::string_view name);

// The same answer for many paths of one home in a row: the places are worked out (and the
// desktop's list of user folders read) once, when this is made.
class ProtectedPlaces {
 public:
  explicit ProtectedPlaces(std::string_view home);
  bool contains(std::string_view path) const;
  // The most components a path may have and be protected for its place; a deeper path is
  // protected only for its name (protected_name), so a walk need not make the path to ask.
  std::size_t deepest_place() const { return deepest_; }

 private:
  std::unordered_set<std::string, util::path::Hash, util::path::Equal> places_;
  std::size_t deepest_ = 0;  // the most components of any place: deeper paths skip the lookup
  std::optional<std::string> shallow_home_;  // the home, unless it is the root "/"
};

}  // namespace kestrin::cleaner
