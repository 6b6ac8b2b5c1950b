/*
 * Sets the tree in memory beside an earlier scan, puts size changes into words and picks out the
 * places that grew. set_comparison stores the comparison in the map, and growth reads it from
 * there together with the tree, under one read lock. For that, one GrowthWalk starts a descent at
 * each top-level item that grew enough, each descent ends by adding exactly one item, and take
 * sorts and cuts the list. Sizes are unsigned and changes signed, so subtractions go through one
 * helper.
 */
#include "map/compare.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "scanner/links.h"
#include "scanner/node.h"
#include "util/path.h"
#include "views/format_day.h"
#include "views/format_size.h"

namespace kestrin::map {
namespace {

// What a folder's direct entries without a node and its own blocks take: its "N files" child.
std::uint64_t files_of(const scanner::Node& folder) {
  return scanner::loose_bytes(folder) + folder.own;
}

// Subtracts the smaller from the larger before the cast, since an unsigned 5 - 8 would wrap; here
// it gives -3. The gap itself must fit a signed 64-bit number.
std::int64_t difference(std::uint64_t now, std::uint64_t then) {
  return now >= then ? static_cast<std::int64_t>(now - then)
                     : -static_cast<std::int64_t>(then - now);
}

// The walk of growth(): one comparison, one tree, the rules as they apply to it.
class GrowthWalk {
 public:
  GrowthWalk(const history::Comparison& comparison, const TreeRules& rules)
      : comparison_(comparison), rules_(rules) {}

  // The threshold is tested only here. Further down an item may have grown by a little less, when
  // a child stored then takes 90% or more of its folder's growth.
  void root(const scanner::Node& node, const std::string& path) {
    for (const scanner::Node& child : node.children) {
      std::string at = util::path::join(path, child.name);
      if (grown(child, at) >= static_cast<std::int64_t>(comparison_.threshold))
        follow(child, std::move(at));
    }
  }

  std::vector<GrowthItem> take(std::uint64_t top) && {
    // Sorting comes before the cut, so the smallest growths are dropped; equal ones keep the order
    // of the walk. The list is moved out, so the walk is spent afterwards.
    std::stable_sort(items_.begin(), items_.end(),
                     [](const GrowthItem& a, const GrowthItem& b) { return a.by > b.by; });
    if (items_.size() > top) items_.resize(top);
    return std::move(items_);
  }

 private:
  // What the node at `path` grew by. A size not stored then counts whole when it is at least the
  // threshold; below it, it may have been as large then, and counts as unchanged.
  std::int64_t grown(const scanner::Node& node, const std::string& path) const {
    const auto was = comparison_.was_of(path);
    if (was) return difference(node.size, *was);
    // With a threshold of 100, an unstored item of 150 now counts as +150, and one of 80 as 0.
    return node.size >= comparison_.threshold ? difference(node.size, 0) : 0;
  }

  // Iterative: a deep chain of folders that give way costs no stack.
  void follow(const scanner::Node& start, std::string path) {
    const scanner::Node* node = &start;
    for (;;) {
      // A place a rule offers to clean (a cache, a build's output) is cleaned whole, never a part
      // of it alone: its growth is named by the place, whichever of its parts grew.
      if (cleaned_whole(*node, path)) {
        add(*node, std::move(path));
        return;
      }
      const scanner::Node* best = nullptr;
      std::int64_t best_by = 0;
      std::string best_path;
      std::int64_t children_grew = 0;
      for (const scanner::Node& child : node->children) {
        std::string at = util::path::join(path, child.name);
        const std::int64_t by = grown(child, at);
        // Shrinking children are left out, not set off against the others: +50 and -40 make 50,
        // not 10.
        if (by <= 0) continue;
        children_grew += by;
        if (by > best_by) best = &child, best_by = by, best_path = std::move(at);
      }
      // Direct files add to the sum but can't become `best`, so their growth holds the descent at
      // this folder. Unlike a node, files with no stored size count as 0 whatever they hold now.
      if (node->is_dir && node->loose_count + node->own > 0) {
        const auto own = comparison_.files_was_of(path);
        const std::int64_t by = own ? difference(files_of(*node), *own) : 0;
        if (by > 0) children_grew += by;
      }
      // Child +95 and files +5: 95 is at least 90, so the child is followed. Child +80 and files
      // +20: 80 is below 90, so the folder is the item. `best` is null when no child grew, which
      // ends the descent too.
      if (best == nullptr ||
          static_cast<double>(best_by) < kGivesWayShare * static_cast<double>(children_grew)) {
        add(*node, std::move(path));
        return;
      }
      // Node and path must move together, as sizes and rules are looked up by path.
      node = best;
      path = std::move(best_path);
    }
  }

  bool cleaned_whole(const scanner::Node& node, const std::string& path) const {
    if (!node.is_dir || node.mount_point || node.unreadable) return false;
    const rules::Rule* rule = rules_.match_path(path);
    return rule != nullptr &&
           (rule->safety == rules::Tier::safe || rule->safety == rules::Tier::caution);
  }

  void add(const scanner::Node& node, std::string path) {
    GrowthItem item;
    item.was = comparison_.was_of(path);
    item.by = grown(node, path);
    item.name = node.name;
    item.size = node.size;
    item.is_dir = node.is_dir;
    if (node.mount_point) {
      item.rule_name = std::string(views::kMountedHere);
    } else if (node.unreadable) {
      item.rule_name = std::string(views::kCannotBeRead);
    } else {
      rules::Classification c = rules_.classify(path, node.is_dir);
      item.tier = c.tier;
      item.rule_name = std::move(c.label);
    }
    // Moved last, because the lookups above still need the path.
    item.path = std::move(path);
    items_.push_back(std::move(item));
  }

  const history::Comparison& comparison_;
  const TreeRules& rules_;
  std::vector<GrowthItem> items_;
};

}  // namespace

std::optional<SizeChange> size_change(const history::Comparison& comparison, std::uint64_t size,
                                      std::optional<std::uint64_t> was, std::int64_t now) {
  const std::string since = " since " + views::format_day(comparison.scan.started, now);
  if (!was) {
    if (size < comparison.threshold) return std::nullopt;
    return SizeChange{difference(size, 0), "Grew by up to " + views::format_size(size) + since +
                                               ": it was not there, or under " +
                                               views::format_size(comparison.threshold)};
  }
  const std::int64_t by = difference(size, *was);
  if (by == 0) return SizeChange{0, "Unchanged" + since};
  const std::uint64_t magnitude = size > *was ? size - *was : *was - size;
  return SizeChange{by,
                    (by > 0 ? "Grew by " : "Shrank by ") + views::format_size(magnitude) + since};
}

std::string came_back_text(std::uint64_t size, std::int64_t cleaned, std::int64_t now) {
  return "Came back: " + views::format_size(size) + " since you cleaned it on " +
         views::format_day(cleaned, now);
}

std::string history_off_text(const history::History& history) {
  return "History is off: " + history.off_reason();
}

Result<std::optional<Compared>> set_comparison(MapState& state, const history::History& history,
                                               std::optional<std::int64_t> id) {
  // Ending a comparison comes before the history check, so it works while history is off.
  if (!id) {
    auto map = state.stored.write();
    if (!map->tree) return Error{"no scan yet"};
    map->comparison.reset();
    return std::optional<Compared>{};
  }
  std::string root;
  {
    const auto map = state.stored.read();
    if (!map->tree) return Error{"no scan yet"};
    root = map->root;
  }
  if (!history.on()) return Error{history_off_text(history)};
  auto found = history.comparison(*id, root);
  if (!found) return Error{found.error()};
  auto map = state.stored.write();
  if (!map->tree) return Error{"no scan yet"};
  // The tree may have been replaced between the two locks. A newer scan of the same root passes,
  // as only the root is compared.
  if (!util::path::equal(map->root, root)) return Error{"no stored scan of this folder"};
  // Copied out before the next line moves `found` into the map.
  Compared compared{found->scan, found->threshold};
  map->comparison = std::move(found).value();
  return std::optional<Compared>(std::move(compared));
}

std::optional<std::uint64_t> stored_size(const history::Comparison& comparison,
                                         std::string_view root, std::string_view path) {
  if (auto was = comparison.was_of(path)) return was;
  if (util::path::equal(path, root)) return comparison.scan.total;
  return std::nullopt;
}

views::EarlierSize earlier_sizes(const history::Comparison& comparison, const std::string& root) {
  return [&comparison, &root](std::string_view path, bool loose) {
    return loose ? comparison.files_was_of(path) : stored_size(comparison, root, path);
  };
}

Result<Growth> growth(const MapState& state, std::uint64_t top) {
  const auto map = state.stored.read();
  if (!map->tree) return Error{"no scan yet"};
  if (!map->comparison) return Error{"no comparison set"};
  // The rules and the walk refer to the locked map, so the lock is held until the items are taken.
  const TreeRules rules(state, *map);
  GrowthWalk walk(*map->comparison, rules);
  walk.root(*map->tree, map->root);
  return Growth{map->comparison->scan, map->comparison->threshold, std::move(walk).take(top)};
}

}  // namespace kestrin::map
