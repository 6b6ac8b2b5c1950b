// Which rules are in force on this system: the one place that chooses.
//
// macOS: the built-in pack. Linux: the Linux pack, then the built-in rules that mean something on
// Linux and that the Linux pack does not restate. The rules for the Mac's own folders (~/Library,
// /System, Xcode's and Finder's names) are left out: a Linux home has none of those folders unless
// it borrows a name, and their texts speak of macOS, so they are not counted as knowledge in force.

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include "rules/rules.h"
#include "util/path.h"

namespace kestrin::rules {
namespace {

#if !defined(__APPLE__)
// Folders whose rules are the Mac's own, and the Mac's own folders in the home.
constexpr std::array<std::string_view, 5> kMacFolders = {"/Library", "/System", "/private",
                                                         "/Applications", "/opt/homebrew"};
constexpr std::array<std::string_view, 1> kMacHomeFolders = {"Library"};
// Single places that belong to the Mac, or whose texts send a Linux user to the Mac's folders (the
// Linux pack has its own words for those).
constexpr std::array<std::string_view, 6> kMacHomePlaces = {
    "UTM", "Virtual Machines.localized", ".Trash", ".electron", ".node-gyp", ".docker"};
constexpr std::array<std::string_view, 2> kMacSuffixes = {".ShipIt", ".photoslibrary"};
constexpr std::array<std::string_view, 2> kMacNames = {"DerivedData", "Pods"};  // Xcode, CocoaPods

bool means_nothing_here(const Rule& rule, std::string_view home) {
  const auto listed = [](const auto& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
  };
  switch (rule.kind) {
    case PatternKind::suffix:
      return listed(kMacSuffixes, rule.value);
    case PatternKind::basename:
      return listed(kMacNames, rule.value);
    case PatternKind::exact:
    case PatternKind::children_of:
    case PatternKind::wildcard:
      break;
  }
  const auto under = [&](std::string_view folder) {
    return util::path::has_prefix(rule.value, folder);
  };
  if (std::any_of(kMacFolders.begin(), kMacFolders.end(), under)) return true;
  if (std::any_of(kMacHomeFolders.begin(), kMacHomeFolders.end(),
                  [&](std::string_view folder) { return under(util::path::join(home, folder)); }))
    return true;
  return std::any_of(kMacHomePlaces.begin(), kMacHomePlaces.end(), [&](std::string_view place) {
    return util::path::equal(rule.value, util::path::join(home, place));
  });
}
#endif

}  // namespace

void add_rule(RulePack& pack, Rule rule) {
  const std::size_t index = pack.all_rules.size();
  if (rule.kind == PatternKind::exact)
    pack.exact_paths.insert_or_assign(rule.value, index);  // a later rule takes the path over
  else
    pack.pattern_rules.push_back(index);
  auto& by_kind = pack.index;
  const auto last = [&] { return std::string(util::path::file_name(rule.value).value_or("")); };
  switch (rule.kind) {
    case PatternKind::basename:
      by_kind.by_name[rule.value].push_back(index);
      break;
    case PatternKind::suffix:
      by_kind.suffixes.push_back(index);
      break;
    case PatternKind::children_of:
      by_kind.by_folder[rule.value].push_back(index);
      by_kind.folder_names.insert(last());
      break;
    case PatternKind::wildcard:
      by_kind.wildcards.emplace_back(last(), index);
      break;
    case PatternKind::exact:
      by_kind.exact_names.insert(last());
      break;
  }
  pack.all_rules.push_back(std::move(rule));
}

Result<RulePack> compile_packs_in_force(std::string_view home) {
  // The packs were read when the program was built: a pack that does not read fails the build.
  RulePack builtin = compile_packed(builtin_pack_rules(), home);
#if defined(__APPLE__)
  return builtin;
#else
  RulePack pack = compile_packed(linux_pack_rules(), home);
  std::set<std::pair<PatternKind, std::string> > restated;
  for (const Rule& rule : pack.all_rules) restated.emplace(rule.kind, rule.value);
  for (Rule& rule : builtin.all_rules) {
    if (means_nothing_here(rule, home) || restated.contains({rule.kind, rule.value})) continue;
    add_rule(pack, std::move(rule));
  }
  return pack;
#endif
}

}  // namespace kestrin::rules
