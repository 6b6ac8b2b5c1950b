#include "map/reclaimable.h"

#include <algorithm>
#include <bitset>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "cleaner/protected.h"
#include "map/guards.h"
#include "platform/trash.h"
#include "scanner/links.h"
#include "scanner/node.h"
#include "scanner/task_pool.h"
#include "util/path.h"

namespace kestrin::map {
namespace {

using rules::PatternKind;
using rules::Tier;

// Which items some rule could name, told from their name or their place alone, so that the walk
// asks the rules (which may look at the disk) about those only.
class RuleReach {
 public:
  explicit RuleReach(const rules::RulePack& pack) {
    for (const rules::Rule& rule : pack.all_rules) {
      // Only a safe or caution rule lists an item, and its own reach finds what it names: the
      // others ("**/*" of a Git repository names any folder by what it holds) need not be asked.
      if (rule.safety != Tier::safe && rule.safety != Tier::caution) continue;
      switch (rule.kind) {
        case PatternKind::basename:
          if (!rule.value.empty()) {
            names_[mark(rule.value)].push_back(rule.value);
            marks_.set(mark(rule.value));
          }
          break;
        case PatternKind::suffix:
          suffixes_.push_back(rule.value);
          break;
        case PatternKind::exact:
          add_place(pack, rule.value, places_);
          break;
        case PatternKind::children_of:
          add_place(pack, rule.value, child_folders_);
          break;
        case PatternKind::wildcard: {
          // Everything from the folder before the first "*" down to the pattern's depth.
          const auto star = rule.value.find("/*");
          const std::string root = rule.value.substr(0, star);
          const auto depth = static_cast<int>(util::path::component_count(rule.value) -
                                              util::path::component_count(root));
          for (const auto& variant : variants(pack, root)) {
            int& known = wild_roots_[variant];
            known = std::max(known, depth);
          }
          add_place(pack, root, wild_folders_);
          break;
        }
      }
    }
  }

  bool by_name(std::string_view name) const {
    if (!name.empty() && marks_.test(mark(name))) {
      const auto& marked = names_[mark(name)];
      if (std::find(marked.begin(), marked.end(), name) != marked.end()) return true;
    }
    return std::any_of(suffixes_.begin(), suffixes_.end(),
                       [&](const std::string& s) { return name.ends_with(s); });
  }
  // A place on the way to a rule's place: its children's paths are worth looking up.
  bool on_the_way(const std::string& path) const { return prefixes_.contains(path); }
  bool is_place(const std::string& path) const { return places_.contains(path); }
  bool holds_named_children(const std::string& path) const { return child_folders_.contains(path); }
  // How many levels below `path` a wildcard rule reaches; 0 for none.
  int wildcard_depth(const std::string& path) const {
    const auto it = wild_roots_.find(path);
    return it == wild_roots_.end() ? 0 : it->second;
  }

 private:
  // `p` as the rules give it and, for a home reached through a link, under the home's real path,
  // which is where a scan finds it.
  static std::vector<std::string> variants(const rules::RulePack& pack, const std::string& p) {
    std::vector<std::string> out = {p};
    // And under a base directory that the XDG variables moved, which is where a scan finds it.
    for (const auto& base : pack.moved_bases) {
      if (const auto rest = util::path::relative_components(p, base.as)) {
        std::string moved = base.at;
        for (const std::string_view c : *rest) moved = util::path::join(moved, c);
        out.push_back(std::move(moved));
      }
    }
    if (!pack.home_real.empty()) {
      if (const auto rest = util::path::relative_components(p, pack.home)) {
        std::string real = pack.home_real;
        for (const std::string_view c : *rest) real = util::path::join(real, c);
        out.push_back(std::move(real));
      }
    }
    return out;
  }

  void add_place(const rules::RulePack& pack, const std::string& p,
                 std::unordered_set<std::string>& into) {
    for (const auto& variant : variants(pack, p)) {
      into.insert(variant);
      prefixes_.insert(variant);
      for (auto up = util::path::parent(variant); up && !up->empty();
           up = util::path::parent(*up)) {
        if (!prefixes_.insert(std::string(*up)).second) break;  // its own parents are in
        if (*up == "/") break;
      }
    }
  }

  // A name's length and first and last bytes, folded into a mark: most names that no rule has
  // have a mark that no rule's name has (a bit of marks_, small enough to stay in the nearest
  // cache), and the others are compared with the one or two names of their mark.
  static std::size_t mark(std::string_view name) {
    const auto first = std::size_t{static_cast<unsigned char>(name.front())};
    const auto last = std::size_t{static_cast<unsigned char>(name.back())};
    return (name.size() * 131 + first * 31 + last) % kMarks;
  }
  static constexpr std::size_t kMarks = 4096;

  std::vector<std::vector<std::string_view>> names_ =
      std::vector<std::vector<std::string_view>>(kMarks);  // the basename rules' names by mark
  std::bitset<kMarks> marks_;                              // the marks that names_ holds names for
  std::vector<std::string> suffixes_;
  std::unordered_set<std::string> places_, child_folders_, wild_folders_, prefixes_;
  std::unordered_map<std::string, int> wild_roots_;
};

// What the walk knows of a folder it goes into.
struct Frame {
  const scanner::Node* node;
  std::size_t next = 0;       // the next child to look at
  std::size_t path_size = 0;  // of the path buffer when it holds this folder's path
  bool on_the_way = false;    // a rule's place lies at or below this folder
  bool named_children = false;
  int wildcard_left = 0;  // levels below this folder that a wildcard rule still reaches
  // The rule of the safe place this folder is in, or is, when that place holds places marked
  // caution: its children without a rule of their own are its parts.
  const rules::Rule* whole = nullptr;
};

// A folder whose inside is walked as one piece of work: its frame and its path.
struct Unit {
  Frame frame;
  std::string path;
};

// What every piece of the walk reads; nothing in it changes while the walk runs.
struct Walk {
  const MapState& state;
  const StoredMap& map;
  const TreeRules& rules;  // of the map's tree: this disk's
  const rules::RulePack& pack;
  const RuleReach& reach;
  const ProtectedHome& protected_places;

  // Whether a rule may name a child of the folder of `frame` by its place rather than its name.
  static bool places_below(const Frame& frame) {
    return frame.on_the_way || frame.named_children || frame.wildcard_left > 0 ||
           frame.whole != nullptr;
  }

  // Looks at `child` of the folder of `parent` (at `parent_path`), at `path`, with `named` whether
  // some rule has its name: lists it in `found` when it is an item, else answers whether to go
  // into it, with `into` its frame (path_size left to the caller).
  bool look_at(const Frame& parent, std::string_view parent_path, const scanner::Node& child,
               bool named, const std::string& path, std::vector<ReclaimableItem>& found,
               Frame& into) const {
    const bool candidate = named || parent.named_children || parent.wildcard_left > 0 ||
                           parent.whole != nullptr || (parent.on_the_way && reach.is_place(path));
    const rules::Rule* whole = nullptr;
    if (candidate) {
      const NotedInTree noted(state, parent_path, parent.node, path, child);
      const rules::Rule* rule = pack.match_path(path, &noted);
      if (rule == nullptr && parent.whole != nullptr) {
        // A part of a safe place that holds places marked caution: listed when it holds none of
        // them (as alone_in_place finds for explain and clean_path), else looked into.
        const Inside inside =
            child.is_dir ? look_inside(state, rules, protected_places, child, path) : Inside{};
        if (inside.cautious.empty()) {
          if (may_offer_clean(map, protected_places, child, path, Tier::safe, inside))
            found.push_back({path, child.name, child.size, scanner::shared_bytes(child),
                             parent.whole, false, true});
          return false;
        }
        whole = parent.whole;
      } else if (rule != nullptr && (rule->safety == Tier::safe || rule->safety == Tier::caution)) {
        const Inside inside =
            child.is_dir ? look_inside(state, rules, protected_places, child, path) : Inside{};
        // A safe folder that holds places marked caution is not listed whole, since its clean
        // would take them along: its parts are listed instead, each in its own tier.
        if (may_offer_clean(map, protected_places, child, path, rule->safety, inside) &&
            !refused_as_a_trash(state, map.root, path, rule)) {
          if (rule->safety != Tier::safe || inside.cautious.empty()) {
            found.push_back({path, child.name, child.size, scanner::shared_bytes(child), rule});
            return false;  // what lies inside goes with it
          }
          whole = rule;
        }
      }
    }
    if (!child.is_dir || child.children.empty()) return false;
    const bool on_the_way = parent.on_the_way && reach.on_the_way(path);
    into = {&child,
            0,
            0,
            on_the_way,
            on_the_way && reach.holds_named_children(path),
            parent.wildcard_left > 0 ? parent.wildcard_left - 1
            : on_the_way             ? reach.wildcard_depth(path)
                                     : 0,
            whole};
    return true;
  }

  // Everything below the folder of `unit`, depth first, without recursion; one path buffer.
  void walk_below(Unit unit, std::vector<ReclaimableItem>& found) const {
    std::string& path = unit.path;
    unit.frame.path_size = path.size();
    std::vector<Frame> stack = {unit.frame};
    while (!stack.empty()) {
      Frame& frame = stack.back();
      if (frame.next == frame.node->children.size()) {
        stack.pop_back();
        continue;
      }
      const scanner::Node& child = frame.node->children[frame.next++];
      const bool named = reach.by_name(child.name);
      // A file or an empty folder that no rule can name needs no path: nothing comes of it.
      if (!named && !places_below(frame) && (!child.is_dir || child.children.empty())) continue;
      path.resize(frame.path_size);
      if (path.empty() || path.back() != '/') path += '/';
      path += child.name;
      Frame into{};
      if (!look_at(frame, std::string_view(path).substr(0, frame.path_size), child, named, path,
                   found, into))
        continue;
      into.path_size = path.size();
      stack.push_back(into);
    }
  }

  // The folders of `units` looked at here, one level: their subfolders to go into become the
  // next units.
  std::vector<Unit> split(const std::vector<Unit>& units,
                          std::vector<ReclaimableItem>& found) const {
    std::vector<Unit> next;
    for (const Unit& unit : units) {
      for (const scanner::Node& child : unit.frame.node->children) {
        Unit below{{}, util::path::join(unit.path, child.name)};
        if (look_at(unit.frame, unit.path, child, reach.by_name(child.name), below.path, found,
                    below.frame))
          next.push_back(std::move(below));
      }
    }
    return next;
  }
};

// The walk is shared among the pool's threads as this many pieces at least, when the tree is
// that wide within a few levels: enough for the work stealing to even out unequal subtrees.
constexpr std::size_t kWalkPieces = 256;
constexpr int kSplitLevels = 4;

// Whether a folder holds anything but empty folders (a Trash keeps its own, empty, when emptied).
bool holds_a_file(const scanner::Node& folder) {
  for (const scanner::Node& child : folder.children)
    if (!child.is_dir || holds_a_file(child)) return true;
  return !folder.links.held().empty() || scanner::loose_bytes(folder) > 0;
}

// The home's Trash in the tree rooted at `root`, when it holds something and its rule can empty
// it.
std::optional<ReclaimableItem> home_trash(const MapState& state, const scanner::Node& tree,
                                          const std::string& root) {
  const std::string path = platform::home_trash_folder();
  const scanner::Node* node = scanner::find_node(tree, root, path);
  if (node == nullptr || !node->is_dir || !holds_a_file(*node)) return std::nullopt;
  const rules::Rule* rule = state.rules.match_path(path);
  if (!empties_a_trash(state, root, path, rule)) return std::nullopt;
  return ReclaimableItem{path, node->name, node->size, scanner::shared_bytes(*node), rule, true};
}

}  // namespace

Result<Reclaimable> find_reclaimable(const MapState& state) {
  const auto map = state.stored.read();
  if (!map->tree) return Error{"no scan yet"};
  Reclaimable found;
  if (map->file) return found;  // nothing in a map from a scan file can be cleaned

  const TreeRules rules(state, *map);
  const rules::RulePack& pack = state.rules;
  const RuleReach reach(pack);
  const ProtectedHome protected_places(state);
  std::vector<ReclaimableItem> all;
  std::string path = map->root;

  // The root is never an item (a scan root is not cleaned), but it may lie on a rule's way, or
  // within a wildcard's reach.
  int root_wildcard = 0;
  for (auto up = std::optional<std::string_view>(path); up && !up->empty();
       up = util::path::parent(*up)) {
    const int reach_below = reach.wildcard_depth(std::string(*up));
    const auto between =
        static_cast<int>(util::path::component_count(path) - util::path::component_count(*up));
    root_wildcard = std::max(root_wildcard, reach_below - between);
    if (*up == "/") break;
  }
  const Walk walk{state, *map, rules, pack, reach, protected_places};
  std::vector<Unit> units = {
      {{&*map->tree, 0, 0, reach.on_the_way(path), reach.holds_named_children(path), root_wildcard},
       path}};
  for (int level = 0; level < kSplitLevels && !units.empty() && units.size() < kWalkPieces; ++level)
    units = walk.split(units, all);
  std::vector<std::vector<ReclaimableItem>> pieces(units.size());
  scanner::parallel_for_each_index(
      units.size(), [&](std::size_t i) { walk.walk_below(std::move(units[i]), pieces[i]); });
  pieces.push_back(std::move(all));  // what the first levels found

  // Largest first; equal sizes by path, whatever order the threads found them in. The items stay
  // where they were found and are ordered by reference: only those answered are moved.
  std::vector<ReclaimableItem*> order;
  for (auto& piece : pieces)
    for (auto& item : piece) order.push_back(&item);
  std::sort(order.begin(), order.end(), [](const ReclaimableItem* a, const ReclaimableItem* b) {
    return a->size != b->size ? a->size > b->size : a->path < b->path;
  });
  // Whether the owner's command runs depends on the rule alone (no Trash is an item): asked once
  // per rule.
  std::unordered_map<const rules::Rule*, bool> runs;
  for (ReclaimableItem* item : order) {
    const auto [known, inserted] = runs.try_emplace(item->rule, false);
    if (inserted) known->second = offers_cleaner(state, map->root, item->path, item->rule);
    // A part goes to the Trash: the owner's command cleans the whole place.
    item->cleaner_runs = known->second && !item->part;
    TierTotal& total = item->rule->safety == Tier::safe ? found.safe : found.caution;
    total.size += item->frees();
    ++total.count;
    (item->cleaner_runs ? found.frees_now : found.frees_after_emptying) += item->frees();
  }
  const std::size_t answered = std::min(order.size(), kReclaimableItems);
  found.left_out = order.size() - answered;
  found.safe_items.reserve(found.safe.count);
  for (const ReclaimableItem* item : order)
    if (item->rule->safety == Tier::safe) found.safe_items.push_back(*item);
  found.items.reserve(answered);
  for (std::size_t i = 0; i < answered; ++i) found.items.push_back(std::move(*order[i]));
  found.trash = home_trash(state, *map->tree, map->root);
  for (const std::string_view tree : cleaner::system_managed_trees()) {
    if (util::path::has_prefix(map->root, tree) ||
        scanner::find_node(*map->tree, map->root, tree) != nullptr)
      found.managed_left_out.emplace_back(tree);
  }
  return found;
}

}  // namespace kestrin::map
