#include "commands/explain.h"

#include <ctime>
#include <optional>
#include <string>

#include "cleaner/clean.h"
#include "commands/guards.h"
#include "platform/fs.h"
#include "platform/installed.h"
#include "util/path.h"

namespace kestrin::commands {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;

struct OwnerStatus {
  std::string line;  // "name — status"
  bool installed = false;
};

// The owner line for a rule's `owner` ("binary:name" or "app:name"); none for any other form.
std::optional<OwnerStatus> owner_status(std::string_view owner, std::string_view home) {
  constexpr std::string_view kBinary = "binary:";
  constexpr std::string_view kApp = "app:";
  std::string_view name;
  bool installed = false;
  std::string_view missing;
  if (owner.starts_with(kBinary)) {
    name = owner.substr(kBinary.size());
    installed = platform::program_on_system(name, home);
    missing = "not found (orphaned?)";
  } else if (owner.starts_with(kApp)) {
    name = owner.substr(kApp.size());
    installed = platform::application_installed(name, home);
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
std::optional<std::int64_t> days_since(std::int64_t mtime) {
  if (mtime < 1) return std::nullopt;
  const std::time_t clock = std::time(nullptr);
  const std::int64_t now = clock < 0 ? 0 : static_cast<std::int64_t>(clock);
  return (now - mtime) / kSecondsPerDay;
}

template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

Result<nlohmann::ordered_json> explain_command(const AppState& state, std::string_view path) {
  const auto tree = state.tree.read();
  if (!tree->has_value()) return Error{"no scan yet"};
  const std::string root = *state.root.read();
  const scanner::Node* node = scanner::find_node(**tree, root, path);
  if (node == nullptr) return Error{"path not in tree"};

  const rules::RulePack& rules = state.tree_rules();
  const rules::Rule* rule = rules.match_path(path);
  // Without a rule, the text is the one the name gave the tier (rules::name_hint).
  const rules::Classification classified = rules.classify(path, node->is_dir);
  const rules::Tier tier = classified.tier;
  const ProtectedHome protected_places(state);
  const bool is_protected_path = protected_places.contains(path);

  std::optional<OwnerStatus> owner;
  // Whether the owner is installed is a question about this computer, not the one a scan file
  // came from.
  if (rule != nullptr && rule->owner && !state.scan_file)
    owner = owner_status(*rule->owner, state.home);

  // Only whether the panel offers the button (hidden for an empty item too); the clean checks
  // again itself.
  Inside inside = node->is_dir ? look_inside(state, protected_places, *node, path) : Inside{};
  if (inside.guarded && empties_a_trash(state, path, rule)) inside.guarded.reset();
  const bool cleanable = may_offer_clean(state, protected_places, *node, path, tier, inside);
  // A clean takes everything inside; the confirmation names what is handled with more care than
  // the item itself.
  const bool less_careful = tier == rules::Tier::safe || tier == rules::Tier::unknown;

  nlohmann::ordered_json out;
  out["path"] = std::string(path);
  out["name"] = node->name;
  out["size"] = node->size;
  out["is_dir"] = node->is_dir;
  out["tier"] = std::string(rules::to_string(tier));
  out["title"] = rule != nullptr ? rule->name : node->name;
  out["what"] = rule != nullptr ? rule->what : std::string(classified.what);
  out["regenerates"] = rule != nullptr ? or_null(rule->regenerates) : nullptr;
  out["cleaner_display"] = rule != nullptr ? or_null(rule->cleaner_display) : nullptr;
  out["owner"] = owner ? nlohmann::ordered_json(owner->line) : nullptr;
  out["owner_installed"] = owner ? nlohmann::ordered_json(owner->installed) : nullptr;
  out["modified_days"] = or_null(days_since(node->mtime));
  out["protected"] = is_protected_path;
  out["cleanable"] = cleanable;
  out["from_rule"] = rule != nullptr;
  out["cleaner_runs"] = cleanable && cleaner::runs_cleaner(rule, state.home);
  out["cautious_inside"] = cleanable && less_careful ? inside.cautious : std::vector<std::string>{};
  return out;
}

}  // namespace kestrin::commands
