#include "map/explain.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <string>

#include "cleaner/clean.h"
#include "cleaner/protected.h"
#include "map/compare.h"
#include "map/guards.h"
#include "platform/fs.h"
#include "platform/installed.h"
#include "scanner/links.h"
#include "util/path.h"
#include "views/view_node.h"

namespace kestrin::map {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;

struct OwnerStatus {
  std::string line;  // "name — status"
  bool installed = false;
};

// The owner line for a rule's `owner` ("binary:name" or "app:name"); none for any other form.
std::optional<OwnerStatus> owner_status(std::string_view owner,
                                        const platform::ProgramPlaces& places) {
  constexpr std::string_view kBinary = "binary:";
  constexpr std::string_view kApp = "app:";
  std::string_view name;
  bool installed = false;
  std::string_view missing;
  if (owner.starts_with(kBinary)) {
    name = owner.substr(kBinary.size());
    installed = platform::find_program(name, places).has_value();
    missing = "not found (orphaned?)";
  } else if (owner.starts_with(kApp)) {
    name = owner.substr(kApp.size());
    installed = platform::application_installed(name, places.home);
    missing = "not installed (orphaned?)";
  } else {
    return std::nullopt;
  }
  std::string line(name);
  line.append(" — ");
  line.append(installed ? "still installed" : missing);
  return OwnerStatus{std::move(line), installed};
}

// Whole days since `mtime`, truncated toward zero (so a time in the near future reads 0); none
// for a modification time of 0 or earlier.
std::int64_t now_seconds() {
  const std::time_t clock = std::time(nullptr);
  return clock < 0 ? 0 : static_cast<std::int64_t>(clock);
}

std::optional<std::int64_t> days_since(std::int64_t mtime) {
  if (mtime < 1) return std::nullopt;
  return (now_seconds() - mtime) / kSecondsPerDay;
}

// What the place at `path`, now `size` bytes, holds again since its last clean that `history`
// recorded at or after `since`; none when it holds no more than that clean left, or history
// cannot say. Cleans of places inside it are not its own.
std::optional<Explanation::Refill> refill(const history::History& history, std::string_view path,
                                          std::uint64_t size, std::int64_t since) {
  const auto cleans = history.cleans(path, since);
  if (!cleans) return std::nullopt;
  const auto last = std::find_if(cleans->rbegin(), cleans->rend(), [&](const auto& clean) {
    return util::path::equal(clean.path, path);
  });
  if (last == cleans->rend() || size <= last->after) return std::nullopt;
  const std::uint64_t back = size - last->after;
  return Explanation::Refill{back, last->time, came_back_text(back, last->time, now_seconds())};
}

// What is said of a folder without a rule of its own where a guess from its name would mislead:
// the home, what lies in a tree the system manages, and the scanned folder. None elsewhere.
std::optional<std::string> own_words(const MapState& state, std::string_view root,
                                     std::string_view path) {
  if (util::path::equal(path, state.home) || util::path::equal(path, state.home_real))
    return "Your home folder: your own files and the settings and data of every app you use live "
           "here. Kestrin never cleans it as a whole — select what is inside to see what each "
           "part is.";
  if (const auto tree = cleaner::managed_tree(path))
    return "Part of " + std::string(*tree) +
           ", which the system's package manager installed and keeps up to date. No rule "
           "describes this item on its own.";
  if (util::path::equal(path, root))
    return "The folder you scanned. Kestrin never cleans a scanned folder as a whole — select "
           "what is inside to see what each part is.";
  return std::nullopt;
}

}  // namespace

Result<Explanation> explain(const MapState& state, std::string_view path,
                            const history::History* history) {
  const auto map = state.stored.read();
  if (!map->tree) return Error{"no scan yet"};
  const scanner::Node* node = scanner::find_node(*map->tree, map->root, path);
  if (node == nullptr) return Error{"path not in tree"};

  const TreeRules rules(state, *map);
  // What is at a mount point is another filesystem's, and what an unreadable folder holds nobody
  // here knows: no rule of this place speaks for either.
  const bool unknown_inside = node->mount_point || node->unreadable;
  const rules::Rule* rule = unknown_inside ? nullptr : rules.match_path(path);
  // Without a rule, the text is the one the name gave the tier (rules::name_hint).
  const rules::Classification classified =
      unknown_inside
          ? rules::Classification{rules::Tier::unknown, std::nullopt,
                                  node->mount_point ? views::kMountedHere : views::kCannotBeRead}
          : rules.classify(path, node->is_dir);
  const rules::Tier tier = classified.tier;
  const ProtectedHome protected_places(state);

  std::optional<OwnerStatus> owner;
  // Whether the owner is installed is a question about this computer, not the one a scan file
  // came from.
  const platform::ProgramPlaces places = program_places(state, map->root);
  if (rule != nullptr && rule->owner && !map->file) owner = owner_status(*rule->owner, places);

  // Only whether the panel offers the button (hidden for an empty item too); the clean checks
  // again itself.
  Inside inside =
      node->is_dir ? look_inside(state, rules, protected_places, *node, path) : Inside{};
  if (inside.guarded && empties_a_trash(state, map->root, path, rule)) inside.guarded.reset();
  // A part of a place that a rule names, which no rule names itself, goes only with the place
  // (inside personal or system data, the tier says so already).
  const rules::Rule* whole =
      rule == nullptr && !node->mount_point ? rules.enclosing_rule(path) : nullptr;
  const bool a_part = whole != nullptr && whole->safety != rules::Tier::your_files &&
                      whole->safety != rules::Tier::system;
  // Unless it holds nothing of what its safe place keeps with more care (alone_in_place).
  const auto kept_around =
      a_part ? alone_in_place(state, *map, rules, protected_places, path, inside) : std::nullopt;
  // Beside may_offer_clean, the clean's refusals that it does not share: the scan root, a
  // Trash folder and a part of a place.
  const bool offered = may_offer_clean(*map, protected_places, *node, path, tier, inside) &&
                       !util::path::equal(path, map->root) &&
                       !refused_as_a_trash(state, map->root, path, rule);
  const bool cleanable = offered && (!a_part || kept_around);
  // A clean takes everything inside; the confirmation names what is handled with more care than
  // the item itself.
  const bool less_careful = tier == rules::Tier::safe || tier == rules::Tier::unknown;

  Explanation out;
  out.path = std::string(path);
  out.name = node->name;
  out.size = node->size;
  out.shared = scanner::shared_bytes(*node);
  out.is_dir = node->is_dir;
  out.tier = tier;
  out.title = rule != nullptr ? rule->name : node->name;
  out.what = rule != nullptr ? rule->what : std::string(classified.what);
  if (rule == nullptr && !unknown_inside) {
    if (auto own = own_words(state, map->root, path)) out.what = std::move(*own);
    if (offered && kept_around) out.what = part_alone(*whole, *kept_around);
  }
  if (rule != nullptr) {
    out.regenerates = rule->regenerates;
    out.cleaner_display = rule->cleaner_display;
  }
  if (owner) {
    out.owner = std::move(owner->line);
    out.owner_installed = owner->installed;
  }
  out.modified_days = days_since(node->mtime);
  out.is_protected = protected_places.contains(path);
  out.cleanable = cleanable;
  out.from_rule = rule != nullptr;
  out.cleaner_runs = cleanable && offers_cleaner(state, map->root, path, rule);
  // A cleaner that would run but is not found here: the clean moves the item to the Trash.
  if (cleanable && !out.cleaner_runs && !map->file)
    out.cleaner_missing = cleaner::missing_cleaner(rule, places);
  if (cleanable && less_careful) out.cautious_inside = std::move(inside.cautious);
  // The reason clean_path would give first (its refusals' order).
  if (!out.is_protected && !node->mount_point && !util::path::equal(path, map->root))
    out.kept_reason = managed_by_system(path);
  if (offered && a_part && !kept_around) out.kept_reason = part_of(*whole);
  if (const auto& compared = map->comparison) {
    if (auto change = size_change(*compared, node->size, stored_size(*compared, map->root, path),
                                  now_seconds()))
      out.grew = Explanation::Change{change->by, compared->scan.started, std::move(change->text)};
  }
  // Cleans are recorded only of this disk's places.
  if (rule != nullptr && history != nullptr && history->on() && !map->file)
    out.came_back =
        refill(*history, path, node->size, map->comparison ? map->comparison->scan.started : 0);
  return out;
}

}  // namespace kestrin::map
