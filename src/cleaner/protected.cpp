#include "cleaner/protected.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "cleaner/system_places.h"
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

// Whether a file name ends with one of kProtectedEndings in any case. Plain ASCII names, almost
// all of them, are compared without a lower-cased copy.
bool has_protected_ending(std::string_view name) {
  const bool ascii = std::all_of(name.begin(), name.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::string lowered;
  if (!ascii) {
    lowered = util::text::to_lower(name);
    name = lowered;
  }
  return std::any_of(kProtectedEndings.begin(), kProtectedEndings.end(), [&](std::string_view e) {
    if (name.size() < e.size()) return false;
    const std::string_view end = name.substr(name.size() - e.size());
    return std::equal(end.begin(), end.end(), e.begin(), [](char a, char b) {
      return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
  });
}

bool in_system_tree(std::string_view p) {
  const auto parent = util::path::parent(p);
  const auto trees = system_trees();
  return std::any_of(trees.begin(), trees.end(), [&](std::string_view tree) {
    return util::path::equal(p, tree) || (parent && util::path::equal(*parent, tree));
  });
}

}  // namespace

ProtectedPlaces::ProtectedPlaces(std::string_view home) {
  // The depth test guards the top of the file system and the homes of /Users/name or
  // /home/name; a home nearer the top, as root's /root is, keeps its own entries out of it.
  if (util::path::component_count(home) >= 2) shallow_home_ = home;
  for (const auto& list :
       {std::span<const std::string_view>(kProtectedUnderHome), system_protected_under_home()})
    for (const std::string_view rel : list)
      places_.insert(rel.empty() ? std::string(home) : util::path::join(home, rel));
  for (auto& folder : platform::user_folders(home)) places_.insert(std::move(folder.path));
  for (const auto& place : places_)
    deepest_ = std::max(deepest_, util::path::component_count(place));
  for (const std::string_view tree : system_trees())  // and what lies directly inside them
    deepest_ = std::max(deepest_, util::path::component_count(tree) + 1);
}

bool ProtectedPlaces::contains(std::string_view p) const {
  const std::size_t depth = util::path::component_count(p);
  if (depth < kMinUnprotectedDepth &&
      !(shallow_home_ && depth > util::path::component_count(*shallow_home_) &&
        util::path::has_prefix(p, *shallow_home_)))
    return true;
  if (depth <= deepest_ && (places_.contains(p) || in_system_tree(p))) return true;
  const auto name = util::path::file_name(p);
  return name && protected_name(*name);
}

bool protected_name(std::string_view name) { return has_protected_ending(name); }

std::optional<std::string_view> managed_tree(std::string_view path) {
  for (const std::string_view tree : system_managed_trees())
    if (util::path::has_prefix(path, tree)) return tree;
  return std::nullopt;
}

bool is_protected(std::string_view p, std::string_view home) {
  return ProtectedPlaces(home).contains(p);
}

}  // namespace kestrin::cleaner
