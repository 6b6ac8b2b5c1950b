#include "rules/rules.h"

#include <algorithm>

#include "platform/fs.h"
#include "util/text.h"

namespace kestrin::rules {
namespace {

constexpr std::string_view kCacheLogLabel = "looks like a cache/log folder";
constexpr std::string_view kMediaLibraryLabel = "media library";

// What a name can say of an item no rule covers: each text is true for the tier beside it.
constexpr NameHint kCacheHint{
    Tier::safe, kCacheLogLabel,
    "The name says cache: almost certainly rebuildable scratch data. No specific rule yet — check "
    "what app it belongs to before cleaning."};
constexpr NameHint kTempOrLogHint{
    Tier::safe, kCacheLogLabel,
    "Looks like temporary or log data. Usually safe to clean, but no specific rule covers it yet."};
constexpr NameHint kMediaLibraryHint{
    Tier::your_files, kMediaLibraryLabel,
    "The name says media library: your own photos or music. No specific rule covers it — Kestrin "
    "maps what is inside, but never one-click cleans it."};
constexpr NameHint kOtherFolderHint{
    Tier::unknown,
    {},
    "No rule covers this folder yet. Check the last-touched date and drill in — if it belongs to "
    "an app you no longer use, it's probably a leftover."};
constexpr NameHint kOtherFileHint{
    Tier::unknown,
    {},
    "A large file with no matching rule. Check what created it before deleting."};
// What an item with no rule of its own says inside personal or system data: the place guards it,
// so nothing suggests it may be a leftover.
constexpr std::string_view kInsideYourFiles =
    "Inside a folder of your own files. No rule describes this item on its own, so Kestrin treats "
    "it as yours and never one-click cleans it.";
constexpr std::string_view kInsideSystem =
    "Inside a folder the operating system looks after. No rule describes this item on its own; "
    "Kestrin leaves it alone.";
// What a part of a safe or caution place says: the place's rule speaks for it.
constexpr std::string_view kPartOfPlace =
    "A part of the folder around it, which a rule describes: Kestrin cleans that folder only as a "
    "whole, never this part alone.";
// What a part of personal or system data says when that place's rule is `whole`: its name (a
// node_modules, a build folder) says nothing of it there.
constexpr std::string_view kPartOfWhole =
    "A part of the folder around it, which a rule describes as one whole: whatever its name says, "
    "it belongs to that folder, and Kestrin never cleans it on its own.";

// Whether an entry named `name` exists in the folder `folder` (a rule's sibling or child
// condition). Follows symbolic links, so a dangling link is "not there"; any failure (absent, no
// permission, a folder that is not one) counts the same.
bool entry_exists(std::string_view folder, std::string_view name) {
  // Asked for every candidate of a walk over a large tree: the path's buffer is the thread's own.
  thread_local std::string path;
  util::path::join_into(path, folder, name);
  const auto found = platform::exists(path, platform::FollowLinks::yes);
  return found.ok() && *found;
}

// Whether `folder` holds an entry named `name`, asked of the caller's knowledge, else of the
// tree's own entries when it is not on this disk, else of the disk.
bool has_entry(const MatchContext* tree, const KnownEntries* known, std::string_view folder,
               std::string_view name) {
  if (known != nullptr) {
    if (const auto held = known->holds(folder, name)) return *held;
  }
  if (tree != nullptr) return tree->entries->holds(folder, name).value_or(false);
  return entry_exists(folder, name);
}

// A rule's `requires_child`, when it has one, holds for `p`.
bool child_condition_holds(const MatchContext* tree, const KnownEntries* known, const Rule& rule,
                           std::string_view p) {
  return !rule.requires_child || has_entry(tree, known, p, *rule.requires_child);
}

// The pack index of an entry of PatternIndex's lists.
std::size_t index_of(std::size_t index) { return index; }
std::size_t index_of(const std::pair<std::string, std::size_t>& wildcard) {
  return wildcard.second;
}

// Of the rules in `listed` (all of which name the path) and those in `others` that `names` says
// name it, both lists in pack order, the first in pack order for which `holds` is true.
template <class Others, class Names, class Holds>
const Rule* first_holding(const RulePack& pack, const std::vector<std::size_t>* listed,
                          const Others& others, Names&& names, Holds&& holds) {
  std::size_t a = 0, b = 0;
  const std::size_t listed_count = listed == nullptr ? 0 : listed->size();
  for (;;) {
    while (b < others.size() && !names(others[b])) ++b;
    const bool more_listed = a < listed_count, more_others = b < others.size();
    if (!more_listed && !more_others) return nullptr;
    const std::size_t index = more_listed && (!more_others || (*listed)[a] < index_of(others[b]))
                                  ? (*listed)[a++]
                                  : index_of(others[b++]);
    const Rule& rule = pack.all_rules[index];
    if (holds(rule)) return &rule;
  }
}

const Rule* match_text(const RulePack& pack, std::string_view p, std::string_view actual,
                       const KnownEntries* known, const MatchContext* tree);

// Whether `p` (read as the patterns were written; `actual` is where it is) lies below a folder
// whose rule in force says `whole`. Few rules do: each is asked by its text alone whether it could
// name the folder above `p` at its depth, and only such a folder is matched.
bool inside_whole(const RulePack& pack, std::string_view p, std::string_view actual,
                  const KnownEntries* known, const MatchContext* tree) {
  const std::size_t depth = util::path::component_count(p);
  for (const std::size_t index : pack.whole_rules) {
    const Rule& rule = pack.all_rules[index];
    const bool children = rule.kind == PatternKind::children_of;
    const std::size_t named = util::path::component_count(rule.value) + (children ? 1 : 0);
    if (named >= depth) continue;
    // The folder above `p` with `named` components, and where it is.
    std::optional<std::string_view> up = p, actual_up = actual;
    for (std::size_t i = depth; i > named && up && actual_up; --i) {
      up = util::path::parent(*up);
      actual_up = util::path::parent(*actual_up);
    }
    if (!up || !actual_up) continue;
    const auto folder = children ? util::path::parent(*up) : up;
    const bool could = rule.kind == PatternKind::wildcard
                           ? util::path::matches(rule.value, *up)
                           : folder && util::path::equal(*folder, rule.value);
    if (!could) continue;
    const Rule* place = match_text(pack, *up, *actual_up, known, tree);
    if (place != nullptr && place->whole) return true;
  }
  return false;
}

// match_path for `p` read as the patterns were written (under the home as given); `actual` is
// where the item is, for the sibling and child conditions.
const Rule* match_text(const RulePack& pack, std::string_view p, std::string_view actual,
                       const KnownEntries* known, const MatchContext* tree) {
  const RulePack::PatternIndex& index = pack.index;
  // Whether a path whose last component is `last` (none for the root or a "..") may be one of
  // the paths whose last components are `names`.
  const auto may_end = [](const RulePack::NameSet& names, std::optional<std::string_view> last) {
    return !names.empty() && (!last || names.contains(*last));
  };

  const auto raw_name = util::path::file_name(p);
  if (may_end(index.exact_names, raw_name)) {
    if (const auto it = pack.exact_paths.find(p); it != pack.exact_paths.end()) {
      const Rule& rule = pack.all_rules[it->second];
      if (child_condition_holds(tree, known, rule, actual)) return &rule;
    }
  }
  if (!raw_name) return nullptr;
  const auto parent = util::path::parent(p);
  const bool moved = actual.data() != p.data() || actual.size() != p.size();
  const auto actual_parent = moved ? util::path::parent(actual) : parent;

  // Names are compared as text. Almost every name is valid UTF-8 already, so the lossy copy is
  // made only for the rare one that is not.
  std::string repaired;
  std::string_view name = *raw_name;
  if (!util::text::is_valid_utf8(name)) {
    repaired = util::text::lossy_utf8(name);
    name = repaired;
  }

  const auto child_holds = [&](const Rule& rule) {
    return child_condition_holds(tree, known, rule, actual);
  };
  // A "**/*" rule with a child condition names a folder by what it holds, not by what it is. Inside
  // a place that a safe or caution rule names, that rule speaks for what the place holds (a tool's
  // cache full of Git clones is the tool's), so the "**/*" rule gives way there. Asked only once
  // its condition holds, which is rare: it looks at the rules of the folders above.
  const auto gives_way = [&](const Rule& rule) {
    if (rule.kind != PatternKind::suffix || !rule.value.empty() || !rule.requires_child)
      return false;
    const Rule* place = pack.enclosing_rule(actual, tree);
    return place != nullptr && (place->safety == Tier::safe || place->safety == Tier::caution);
  };

  // A children or wildcard rule names a place: it outranks any basename or suffix rule, whatever
  // their order.
  const std::vector<std::size_t>* children = nullptr;
  if (parent && may_end(index.folder_names, util::path::file_name(*parent))) {
    if (const auto it = index.by_folder.find(*parent); it != index.by_folder.end())
      children = &it->second;
  }
  const Rule* place = first_holding(
      pack, children, index.wildcards,
      [&](const std::pair<std::string, std::size_t>& wildcard) {
        return (wildcard.first == "*" || wildcard.first == *raw_name) &&
               util::path::matches(pack.all_rules[wildcard.second].value, p);
      },
      child_holds);
  if (place != nullptr) return place;

  // Inside a place whose rule says `whole`, a name is no reason at all: what is there is the
  // place's own (an installed tool's node_modules is the tool's). Asked once, and only when a
  // name or an ending would name `p`.
  std::optional<bool> in_whole;
  const auto within_whole = [&] {
    if (!in_whole) in_whole = inside_whole(pack, p, actual, known, tree);
    return *in_whole;
  };
  const std::vector<std::size_t>* named = nullptr;
  if (const auto it = index.by_name.find(name); it != index.by_name.end()) named = &it->second;
  return first_holding(
      pack, named, index.suffixes,
      [&](std::size_t suffix) { return name.ends_with(pack.all_rules[suffix].value); },
      [&](const Rule& rule) {
        return (rule.kind != PatternKind::basename || !rule.requires_sibling ||
                (actual_parent &&
                 has_entry(tree, known, *actual_parent, *rule.requires_sibling))) &&
               child_holds(rule) && !gives_way(rule) && !within_whole();
      });
}

}  // namespace

std::vector<std::string> condition_names(const RulePack& pack) {
  std::vector<std::string> names;
  for (const Rule& rule : pack.all_rules) {
    for (const auto& name : {rule.requires_sibling, rule.requires_child}) {
      if (name && std::find(names.begin(), names.end(), *name) == names.end())
        names.push_back(*name);
    }
  }
  return names;
}

std::string_view to_string(Tier tier) {
  switch (tier) {
    case Tier::safe:
      return "safe";
    case Tier::caution:
      return "caution";
    case Tier::your_files:
      return "your-files";
    case Tier::system:
      return "system";
    case Tier::unknown:
      break;
  }
  return "unknown";
}

Tier tier_from_string(std::string_view s) {
  if (s == "safe") return Tier::safe;
  if (s == "caution") return Tier::caution;
  if (s == "your-files") return Tier::your_files;
  if (s == "system") return Tier::system;
  return Tier::unknown;
}

const Rule* RulePack::match_path(std::string_view p, const KnownEntries* known,
                                 const MatchContext* tree) const {
  // `rest` of a path found under another folder, joined under `base` (the home as given).
  const auto under = [](std::string base, const std::vector<std::string_view>& rest) {
    for (const std::string_view component : rest) base = util::path::join(base, component);
    return base;
  };
  const auto under_home = [&](const std::vector<std::string_view>& rest) {
    return under(home, rest);
  };
  if (tree == nullptr) {
    // This user's XDG variables say nothing of a tree from elsewhere.
    for (const MovedBase& base : moved_bases) {
      if (const auto rest = util::path::relative_components(p, base.at))
        return match_text(*this, under(base.as, *rest), p, known, tree);
    }
  }
  if (tree == nullptr && !home_real.empty()) {
    if (const auto rest = util::path::relative_components(p, home_real))
      return match_text(*this, under_home(*rest), p, known, tree);
  }
  if (tree != nullptr && !tree->other_homes.empty() && !util::path::relative_components(p, home)) {
    const auto have = util::path::components(p);
    for (const std::string& other : tree->other_homes) {
      const auto want = util::path::components(other);
      if (have.size() < want.size() ||
          !std::equal(want.begin(), want.end(), have.begin(),
                      [](std::string_view w, std::string_view h) { return w == "*" || w == h; }))
        continue;
      return match_text(
          *this, under_home({have.begin() + static_cast<std::ptrdiff_t>(want.size()), have.end()}),
          p, known, tree);
    }
  }
  return match_text(*this, p, p, known, tree);
}

const Rule* RulePack::enclosing_rule(std::string_view p, const MatchContext* tree,
                                     std::string_view* place) const {
  // The home's own contents are judged by themselves: a rule of a place above the home ("/tmp"
  // for a home made there) does not speak for them.
  const auto is_home = [&](std::string_view folder) {
    if (util::path::equal(folder, home) ||
        (!home_real.empty() && util::path::equal(folder, home_real)))
      return true;
    if (tree == nullptr) return false;
    return std::any_of(
        tree->other_homes.begin(), tree->other_homes.end(),
        [&](const std::string& other) { return util::path::matches(other, folder); });
  };
  for (auto up = util::path::parent(p); up && util::path::file_name(*up) && !is_home(*up);
       up = util::path::parent(*up)) {
    if (const Rule* rule = match_path(*up, nullptr, tree)) {
      if (place != nullptr) *place = *up;
      return rule;
    }
  }
  return nullptr;
}

const Rule* RulePack::guarding_rule(std::string_view p, const MatchContext* tree) const {
  const Rule* place = enclosing_rule(p, tree);
  return place != nullptr && (place->safety == Tier::your_files || place->safety == Tier::system)
             ? place
             : nullptr;
}

NameHint name_hint(std::string_view name, bool is_dir) {
  if (!is_dir) return kOtherFileHint;
  // Lower-cased in full Unicode, so "ÉCACHE" reads as a cache. "log" counts only as the whole
  // name: inside one it is as often a word like "catalog" or "dialog".
  const std::string lower = util::text::to_lower(name);
  if (lower.find("cache") != std::string::npos) return kCacheHint;
  if (lower == "temp" || lower == "tmp" || lower == "log" || lower == "logs") return kTempOrLogHint;
  if (lower.ends_with(".photoslibrary") || lower.ends_with(".musiclibrary"))
    return kMediaLibraryHint;
  return kOtherFolderHint;
}

Classification RulePack::classify(std::string_view p, bool is_dir, const MatchContext* tree) const {
  if (const Rule* rule = match_path(p, nullptr, tree))
    return {rule->safety, rule->name, rule->what};
  // A path without a file name ("/", "a/..") has an empty one, which names nothing.
  const NameHint hint = name_hint(util::path::file_name(p).value_or(std::string_view{}), is_dir);
  Classification guess{hint.tier, std::nullopt, hint.what};
  if (!hint.label.empty()) guess.label = std::string(hint.label);
  if (guess.tier == Tier::your_files || guess.tier == Tier::system) return guess;
  // Inside a ruled place a name is no reason to clean: the place decides, and its part is never
  // cleaned alone. Inside personal or application data the text says no more than that no rule
  // covers the item.
  if (const Rule* place = enclosing_rule(p, tree)) {
    const bool guarded = place->safety == Tier::your_files || place->safety == Tier::system;
    const std::string_view what = !guarded                            ? kPartOfPlace
                                  : place->whole                      ? kPartOfWhole
                                  : place->safety == Tier::your_files ? kInsideYourFiles
                                                                      : kInsideSystem;
    return {place->safety, "inside " + place->name, what};
  }
  return guess;
}

}  // namespace kestrin::rules
