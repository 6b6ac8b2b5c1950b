#include "rules/rules.h"

#include <algorithm>

#include "platform/fs.h"
#include "util/text.h"

namespace kestrin::rules {
namespace {

constexpr std::string_view kCacheLogLabel = "looks like a cache/log folder";
constexpr std::string_view kMediaLibraryLabel = "media library";

// Whether an entry named `name` exists in the folder `folder` (a rule's sibling or child
// condition). Follows symbolic links, so a dangling link is "not there"; any failure (absent, no
// permission, a folder that is not one) counts the same.
bool entry_exists(std::string_view folder, std::string_view name) {
  const auto found = platform::exists(util::path::join(folder, name), platform::FollowLinks::yes);
  return found.ok() && *found;
}

// Whether `folder` holds an entry named `name`, asked of the pack's tree or of the disk.
bool has_entry(const RulePack& pack, std::string_view folder, std::string_view name) {
  return pack.has_entry ? pack.has_entry(folder, name) : entry_exists(folder, name);
}

// A rule's `requires_child`, when it has one, holds for `p`.
bool child_condition_holds(const RulePack& pack, const Rule& rule, std::string_view p) {
  return !rule.requires_child || has_entry(pack, p, *rule.requires_child);
}

// "*" components of a wildcard pattern stand for any one component; the rest compare as the
// components of paths do.
bool wildcard_matches(std::string_view pattern, std::string_view p) {
  const auto want = util::path::components(pattern);
  const auto have = util::path::components(p);
  if (want.size() != have.size()) return false;
  for (std::size_t i = 0; i < want.size(); ++i)
    if (want[i] != "*" && want[i] != have[i]) return false;
  return true;
}

// match_path for `p` read as the patterns were written (under the home as given); `actual` is
// where the item is, for the sibling and child conditions.
const Rule* match_text(const RulePack& pack, std::string_view p, std::string_view actual) {
  if (!pack.exact_paths.empty()) {
    if (const auto it = pack.exact_paths.find(p); it != pack.exact_paths.end()) {
      const Rule& rule = pack.all_rules[it->second];
      if (child_condition_holds(pack, rule, actual)) return &rule;
    }
  }

  const auto raw_name = util::path::file_name(p);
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

  const Rule* candidate = nullptr;
  for (const std::size_t index : pack.pattern_rules) {
    const Rule& rule = pack.all_rules[index];
    switch (rule.kind) {
      case PatternKind::basename:
        if (candidate == nullptr && name == rule.value &&
            (!rule.requires_sibling ||
             (actual_parent && has_entry(pack, *actual_parent, *rule.requires_sibling))) &&
            child_condition_holds(pack, rule, actual))
          candidate = &rule;
        break;
      case PatternKind::suffix:
        if (candidate == nullptr && name.ends_with(rule.value) &&
            child_condition_holds(pack, rule, actual))
          candidate = &rule;
        break;
      case PatternKind::children_of:
        // A children or wildcard rule names a place: it outranks any basename or suffix rule,
        // whatever their order.
        if (parent && util::path::equal(*parent, rule.value) &&
            child_condition_holds(pack, rule, actual))
          return &rule;
        break;
      case PatternKind::wildcard:
        if (wildcard_matches(rule.value, p) && child_condition_holds(pack, rule, actual))
          return &rule;
        break;
      case PatternKind::exact:
        break;  // never listed in pattern_rules
    }
  }
  return candidate;
}

// The tier that a folder's name suggests when no rule covers it.
Classification name_heuristics(std::string_view p, bool is_dir) {
  if (!is_dir) return {};
  const auto name = util::path::file_name(p);
  if (!name) return {};

  // Twin of the explanation's fallback text (commands/explain.cpp): that one also reads files and
  // any "log" inside a name, since it only words a guess and colours nothing.
  // Only the last component counts, lower-cased in full Unicode (so "ÉCACHE" reads as a cache).
  const std::string lower = util::text::to_lower(*name);
  if (lower.find("cache") != std::string::npos || lower == "temp" || lower == "logs" ||
      lower == "tmp" || lower == "log")
    return {Tier::safe, std::string(kCacheLogLabel)};
  if (lower.ends_with(".photoslibrary") || lower.ends_with(".musiclibrary"))
    return {Tier::your_files, std::string(kMediaLibraryLabel)};
  return {};
}

}  // namespace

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

const Rule* RulePack::match_path(std::string_view p) const {
  // `rest` of a path found under `base`, joined under the home as given.
  const auto under_home = [&](const std::vector<std::string_view>& rest) {
    std::string as_given = home;
    for (const std::string_view component : rest) as_given = util::path::join(as_given, component);
    return as_given;
  };
  if (!home_real.empty()) {
    if (const auto rest = util::path::relative_components(p, home_real))
      return match_text(*this, under_home(*rest), p);
  }
  if (!other_homes.empty() && !util::path::relative_components(p, home)) {
    const auto have = util::path::components(p);
    for (const std::string& other : other_homes) {
      const auto want = util::path::components(other);
      if (have.size() < want.size() ||
          !std::equal(want.begin(), want.end(), have.begin(),
                      [](std::string_view w, std::string_view h) { return w == "*" || w == h; }))
        continue;
      return match_text(
          *this, under_home({have.begin() + static_cast<std::ptrdiff_t>(want.size()), have.end()}),
          p);
    }
  }
  return match_text(*this, p, p);
}

const Rule* RulePack::guarding_rule(std::string_view p) const {
  for (auto up = util::path::parent(p); up && util::path::file_name(*up);
       up = util::path::parent(*up)) {
    if (const Rule* rule = match_path(*up))
      return rule->safety == Tier::your_files || rule->safety == Tier::system ? rule : nullptr;
  }
  return nullptr;
}

Classification RulePack::classify(std::string_view p, bool is_dir) const {
  if (const Rule* rule = match_path(p)) return {rule->safety, rule->name};
  Classification guess = name_heuristics(p, is_dir);
  if (guess.tier == Tier::your_files || guess.tier == Tier::system) return guess;
  // Inside personal or application data a name is no reason to clean: the place decides.
  if (const Rule* guard = guarding_rule(p)) return {guard->safety, "inside " + guard->name};
  return guess;
}

}  // namespace kestrin::rules
