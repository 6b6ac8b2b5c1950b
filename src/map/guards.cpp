/*
 * Decides what may be cleaned and words the reasons when something may not. look_inside gathers
 * what lies below a folder into an Inside, which may_offer_clean weighs together with the item's
 * own tier, node and place. alone_in_place runs that same pair on the safe place around an item,
 * to tell whether a part can go without the rest. The Trash checks build on one another:
 * empties_a_trash is the exception that refused_as_a_trash and offers_cleaner both consult. State,
 * map and rules are only read, so callers make the ProtectedHome and the Inside first and hand
 * them on.
 */
#include "map/guards.h"

#include <algorithm>
#include <utility>

#include "cleaner/clean.h"
#include "cleaner/protected.h"
#include "platform/trash.h"
#include "util/path.h"

namespace kestrin::map {

bool is_protected(const MapState& state, std::string_view path) {
  return ProtectedHome(state).contains(path);
}

ProtectedHome::ProtectedHome(const MapState& state) : given_(state.home) {
  // Left empty when both forms of the home are the same, so that contains does not search an
  // identical set twice.
  if (state.home_real != state.home) real_.emplace(state.home_real);
}

bool ProtectedHome::contains(std::string_view path) const {
  return given_.contains(path) || (real_ && real_->contains(path));
}

std::size_t ProtectedHome::deepest_place() const {
  return std::max(given_.deepest_place(), real_ ? real_->deepest_place() : 0);
}

bool inside_a_trash(std::string_view path) {
  return platform::trash_place(path) == platform::TrashPlace::inside;
}

platform::ProgramPlaces program_places(const MapState& state, std::string_view root) {
  // Either form of the home counts: a scan started at the real path must be recognised as holding
  // the home just like one started at the linked path.
  const bool holds_home =
      util::path::has_prefix(state.home_real, root) || util::path::has_prefix(state.home, root);
  return {state.home, state.user_path, holds_home ? std::string() : std::string(root)};
}

bool empties_a_trash(const MapState& state, std::string_view root, std::string_view path,
                     const rules::Rule* rule) {
  // The null test has to come first, since the rule is read right after it.
  return rule != nullptr && rule->cleaner_empties_trash && platform::is_desktop_trash(path) &&
         cleaner::runs_cleaner(rule, program_places(state, root));
}

bool offers_cleaner(const MapState& state, std::string_view root, std::string_view path,
                    const rules::Rule* rule) {
  if (rule != nullptr && rule->cleaner_empties_trash)
    return empties_a_trash(state, root, path, rule);
  return cleaner::runs_cleaner(rule, program_places(state, root));
}

bool refused_as_a_trash(const MapState& state, std::string_view root, std::string_view path,
                        const rules::Rule* rule) {
  return platform::trash_place(path) == platform::TrashPlace::trash_folder &&
         !empties_a_trash(state, root, path, rule);
}

Inside look_inside(const MapState& state, const TreeRules& rules, const scanner::Node& node,
                   std::string_view path) {
  // This form works the protected places out anew on every call; a caller with many folders should
  // make one ProtectedHome and use the other overload.
  return look_inside(state, rules, ProtectedHome(state), node, path);
}

Inside look_inside(const MapState& state, const TreeRules& rules,
                   const ProtectedHome& protected_places, const scanner::Node& node,
                   std::string_view path) {
  // Every folder below `node`, nearest first: each remembers the one it is in, so that a path is
  // made only where a question needs it. Below a place with a rule of its own, and deeper than any
  // protected place, only the names and the mount marks are looked at.
  struct Visit {
    const scanner::Node* node;
    std::size_t folder;  // the visit of the folder it is in; kTop for a child of `node`
    std::size_t depth;   // its path's components
    bool ruled;          // a place above it, inside `node`, has a rule of its own
  };
  constexpr std::size_t kTop = static_cast<std::size_t>(-1);
  // The list is both the queue and the record of parents. Entries are never removed, so an index
  // stays valid as the vector grows, where a pointer to an entry would not.
  std::vector<Visit> visits;
  const auto add_children = [&](const scanner::Node& folder, std::size_t at, std::size_t depth,
                                bool ruled) {
    for (const scanner::Node& child : folder.children)
      if (child.is_dir) visits.push_back({&child, at, depth + 1, ruled});
  };
  // Climbs from the visit to kTop, collecting names innermost first, then joins them in reverse.
  // With `path` "/a" and visit c inside b, the names are c, b and the result is "/a/b/c". The
  // slash test keeps a `path` of "/" from giving "//b".
  const auto path_of = [&](std::size_t i) {
    std::vector<std::string_view> names;
    for (; i != kTop; i = visits[i].folder) names.push_back(visits[i].node->name);
    std::string out(path);
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
      if (!out.empty() && out.back() != '/') out += '/';
      out += *name;
    }
    return out;
  };
  const std::size_t deepest = protected_places.deepest_place();
  Inside found;
  // The walk starts at the children, so a mount mark or protection on `node` itself is not
  // reported; may_offer_clean checks those separately.
  add_children(node, kTop, util::path::component_count(path), false);
  for (std::size_t i = 0; i < visits.size(); ++i) {
    // A copy, not a reference: add_children at the end of the loop may reallocate `visits`.
    const Visit next = visits[i];
    // Tested before any rule, so a mount is found even below ruled or guarded places. What was
    // found up to then is returned with it.
    if (next.node->mount_point) {
      found.mount = path_of(i);
      return found;
    }
    bool ruled = next.ruled || found.guarded.has_value();
    // Once a guarded place is found, the walk goes on for a mount only.
    if (!found.guarded && ruled && next.depth > deepest) {
      if (cleaner::protected_name(next.node->name)) found.guarded = path_of(i);
    } else if (!found.guarded) {
      std::string at = path_of(i);
      if (protected_places.contains(at)) {
        found.guarded = std::move(at);
      } else if (!ruled) {
        const scanner::Node* folder = next.folder == kTop ? &node : visits[next.folder].node;
        // `noted` keeps views into `at`, so `at` must stay unchanged while the rule is matched;
        // that is why it is copied, not moved, into `guarded` afterwards.
        const NotedInTree noted(state, util::path::parent(at).value_or(""), folder, at, *next.node);
        if (const rules::Rule* rule = rules.match_path(at, &noted)) {
          if (rule->safety == rules::Tier::your_files || rule->safety == rules::Tier::system)
            found.guarded = at;
          if (rule->safety == rules::Tier::caution &&
              std::find(found.cautious.begin(), found.cautious.end(), rule->name) ==
                  found.cautious.end())
            found.cautious.push_back(rule->name);
          // Set for a safe rule too, though nothing is recorded for it: a caution place nested
          // inside a safe subfolder therefore does not appear in `cautious`.
          ruled = true;
        }
      }
    }
    add_children(*next.node, i, next.depth, ruled || found.guarded.has_value());
  }
  return found;
}

std::optional<std::string> managed_by_system(std::string_view path) {
  const auto tree = cleaner::managed_tree(path);
  if (!tree) return std::nullopt;
  return "This lies in " + std::string(*tree) +
         ", which the system's package manager looks after — Kestrin never one-click cleans "
         "anything there. Remove the package that put it there instead.";
}

std::string part_of(const rules::Rule& place) {
  return "This is part of " + place.name +
         " — Kestrin cleans that only as a whole, never a part of it alone.";
}

std::optional<std::vector<std::string>> alone_in_place(const MapState& state, const StoredMap& map,
                                                       const TreeRules& rules,
                                                       const ProtectedHome& protected_places,
                                                       std::string_view path,
                                                       const Inside& inside) {
  if (!inside.cautious.empty() || !map.tree) return std::nullopt;
  std::string_view at;
  const rules::Rule* place = rules.enclosing_rule(path, &at);
  if (place == nullptr || place->safety != rules::Tier::safe) return std::nullopt;
  const scanner::Node* folder = scanner::find_node(*map.tree, map.root, at);
  if (folder == nullptr || !folder->is_dir) return std::nullopt;
  // The item's own Inside says nothing of its siblings, so the whole place is walked again from
  // its folder.
  Inside around = look_inside(state, rules, protected_places, *folder, at);
  // Without caution places the item simply goes with its place, and a place that could not be
  // offered itself lends its rule to no part.
  if (around.cautious.empty() ||
      !may_offer_clean(map, protected_places, *folder, at, place->safety, around) ||
      refused_as_a_trash(state, map.root, at, place))
    return std::nullopt;
  return std::move(around.cautious);
}

std::string part_alone(const rules::Rule& place, const std::vector<std::string>& kept) {
  std::string names;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    // Three names give "a, b and c", two give "a and b", and one stands alone.
    if (i > 0) names += i + 1 == kept.size() ? " and " : ", ";
    names += kept[i];
  }
  return "Part of " + place.name + ". It holds none of what is marked caution in there (" + names +
         "), so Kestrin can clean it on its own and leaves those where they are.";
}

bool may_offer_clean(const StoredMap& map, const ProtectedHome& protected_places,
                     const scanner::Node& node, std::string_view path, rules::Tier tier,
                     const Inside& inside) {
  // A Trash folder itself passes inside_a_trash, which is true only for what lies within one, so
  // callers ask refused_as_a_trash as well.
  return tier != rules::Tier::your_files && tier != rules::Tier::system && node.size > 0 &&
         !node.mount_point && !node.unreadable && !protected_places.contains(path) &&
         !inside_a_trash(path) && !inside.guarded && !inside.mount && !map.file &&
         !cleaner::managed_tree(path);
}

}  // namespace kestrin::map
