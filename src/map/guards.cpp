#include "map/guards.h"

#include <algorithm>
#include <deque>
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
  if (state.home_real != state.home) real_.emplace(state.home_real);
}

bool ProtectedHome::contains(std::string_view path) const {
  return given_.contains(path) || (real_ && real_->contains(path));
}

bool inside_a_trash(std::string_view path) {
  return platform::trash_place(path) == platform::TrashPlace::inside;
}

bool empties_a_trash(const MapState& state, std::string_view path, const rules::Rule* rule) {
  return rule != nullptr && rule->cleaner_cmd &&
         platform::trash_place(path) == platform::TrashPlace::trash_folder &&
         cleaner::runs_cleaner(rule, state.home);
}

bool refused_as_a_trash(const MapState& state, std::string_view path, const rules::Rule* rule) {
  return platform::trash_place(path) == platform::TrashPlace::trash_folder &&
         !empties_a_trash(state, path, rule);
}

Inside look_inside(const MapState& state, const TreeRules& rules, const scanner::Node& node,
                   std::string_view path) {
  return look_inside(state, rules, ProtectedHome(state), node, path);
}

Inside look_inside(const MapState& state, const TreeRules& rules,
                   const ProtectedHome& protected_places, const scanner::Node& node,
                   std::string_view path) {
  struct Pending {
    const scanner::Node* node;
    const scanner::Node* folder;  // the one it is in
    std::string path;
    int depth;
  };
  Inside found;
  std::deque<Pending> queue;
  const auto add_children = [&](const scanner::Node& folder, std::string_view at, int depth) {
    for (const scanner::Node& child : folder.children)
      if (child.is_dir) queue.push_back({&child, &folder, util::path::join(at, child.name), depth});
  };
  add_children(node, path, 1);
  for (std::size_t seen = 0; !queue.empty() && seen < kGuardNodes; ++seen) {
    Pending next = std::move(queue.front());
    queue.pop_front();
    if (protected_places.contains(next.path)) {
      found.guarded = std::move(next.path);
      return found;
    }
    const NotedInTree noted(state, util::path::parent(next.path).value_or(""), next.folder,
                            next.path, *next.node);
    if (const rules::Rule* rule = rules.match_path(next.path, &noted)) {
      if (rule->safety == rules::Tier::your_files || rule->safety == rules::Tier::system) {
        found.guarded = std::move(next.path);
        return found;
      }
      if (rule->safety == rules::Tier::caution &&
          std::find(found.cautious.begin(), found.cautious.end(), rule->name) ==
              found.cautious.end())
        found.cautious.push_back(rule->name);
      continue;
    }
    if (next.depth < kGuardDepth) add_children(*next.node, next.path, next.depth + 1);
  }
  return found;
}

bool may_offer_clean(const StoredMap& map, const ProtectedHome& protected_places,
                     const scanner::Node& node, std::string_view path, rules::Tier tier,
                     const Inside& inside) {
  return tier != rules::Tier::your_files && tier != rules::Tier::system && node.size > 0 &&
         !protected_places.contains(path) && !inside_a_trash(path) && !inside.guarded && !map.file;
}

std::optional<std::string> guarded_inside(const MapState& state, const TreeRules& rules,
                                          const scanner::Node& node, std::string_view path) {
  return look_inside(state, rules, node, path).guarded;
}

}  // namespace kestrin::map
