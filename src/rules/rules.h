#pragma once
// The rules pack: well-known locations with what they are, how safe they are to delete, who owns
// them and how to clean them officially. Compiled once at start-up, then read without locks.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/home.h"
#include "util/path.h"
#include "util/result.h"

namespace kestrin::rules {

enum class Tier { safe, caution, your_files, system, unknown };

// "safe", "caution", "your-files", "system", "unknown".
std::string_view to_string(Tier tier);

// The pack's safety strings, compared exactly; anything else is Tier::unknown.
Tier tier_from_string(std::string_view s);

enum class PatternKind {
  exact,        // an expanded absolute path
  basename,     // "**/name": any item with this file name
  suffix,       // "**/*end": any item whose file name ends so
  children_of,  // "path/*": direct children of an expanded folder
  wildcard,     // "path/*/more": an expanded path whose "*" components stand for any one
};

struct Rule {
  PatternKind kind = PatternKind::exact;
  std::string value;  // the name or ending, or the expanded path
  std::string name;
  std::string what;
  Tier safety = Tier::unknown;
  std::optional<std::string> regenerates;
  std::optional<std::string> cleaner_display;
  std::optional<std::vector<std::string>> cleaner_cmd;
  // How to ask the cleaner's program which folder cleaner_cmd cleans: an argv array whose first
  // line of output is that folder. Every cleaner_cmd has one, unless cleaner_empties_trash.
  std::optional<std::vector<std::string>> cleaner_locate;
  // cleaner_cmd empties the Trash that the desktop uses (that Trash is the folder it cleans).
  bool cleaner_empties_trash = false;
  std::optional<std::string> owner;
  std::optional<std::string> requires_sibling;  // basename rules: a name beside the item
  std::optional<std::string> requires_child;    // any rule: a name inside the item
  // A place's rule (exact, children or wildcard) whose whole content is one thing, such as an
  // installed program with its own node_modules: below it no basename or suffix rule names
  // anything, so every item inside without a place's rule of its own takes this rule's tier.
  bool whole = false;

  bool operator==(const Rule&) const = default;
};

struct Classification {
  Tier tier = Tier::unknown;
  std::optional<std::string> label;  // the rule's name or a heuristic reason
  // What the explanation says of the item: its rule's `what`, else a text about its name that is
  // true for `tier`. Points into the pack or at static text.
  std::string_view what;
};

// What an item's name alone says when no rule covers it: a tier, the label the map shows beside
// it (empty for none) and the explanation's text, which is true for that tier (only a name that
// earns Tier::safe reads as safe to clean). Files are always Tier::unknown with the plain file
// text. Folders: a name holding "cache" in any case is a cache; exactly "temp", "tmp", "log" or
// "logs" is temporary or log data; one ending in ".photoslibrary" or ".musiclibrary" is a media
// library (your-files); any other name, "catalog" or "templates" included, is unknown.
struct NameHint {
  Tier tier = Tier::unknown;
  std::string_view label;
  std::string_view what;
};
NameHint name_hint(std::string_view name, bool is_dir);

// What a caller already knows of the folders that rules' conditions look into, such as a walk
// over a scanned tree: whether `folder` holds an entry `name`, or nothing when it cannot tell, in
// which case the tree's own entries (MatchContext) or the disk are asked.
class KnownEntries {
 public:
  virtual std::optional<bool> holds(std::string_view folder, std::string_view name) const = 0;

 protected:
  ~KnownEntries() = default;
};

// Where a tree that is not on this disk came from (one read from a scan file), for matching its
// paths. Matching without one is matching this disk's paths.
struct MatchContext {
  // Where that machine's users' homes lie ("/home/*", a "*" standing for any one name). A path
  // under one is matched as the same path under the pack's home, so that another user's
  // "~/.cache" is known too. This disk's home and its real path have nothing to do with the tree.
  std::span<const std::string> other_homes;
  // Answers the conditions about that tree's entries in place of the disk; never null.
  const KnownEntries* entries = nullptr;
};

struct RulePack {
  std::vector<Rule> all_rules;  // pack order; a rule's index is its position here
  std::unordered_map<std::string, std::size_t, util::path::Hash, util::path::Equal> exact_paths;
  std::vector<std::size_t> pattern_rules;  // basename, suffix and children rules, pack order
  std::vector<std::size_t> whole_rules;    // the rules that say `whole`, pack order
  // The rules by what each one looks at, every list in pack order, so that match_path asks only
  // the rules that can name a path: basename rules by their name, children rules by their
  // folder, the suffix and wildcard rules apart, and the last components of the exact paths and
  // children folders, which rule out most paths by their name alone. Kept by add_rule.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;
  struct PatternIndex {
    std::unordered_map<std::string, std::vector<std::size_t>, NameHash, std::equal_to<>> by_name;
    std::unordered_map<std::string, std::vector<std::size_t>, util::path::Hash, util::path::Equal>
        by_folder;
    std::vector<std::size_t> suffixes;
    // (the pattern's last component, which may be "*"; the rule's index)
    std::vector<std::pair<std::string, std::size_t>> wildcards;
    NameSet exact_names;   // the last component of every exact path
    NameSet folder_names;  // the last component of every children rule's folder
  } index;
  std::string home;  // the home the patterns were expanded against, as given
  // Its real path on this machine when that differs (a home reached through a link).
  std::string home_real;
  // A base directory that the user's XDG variables moved (`at`, as set, or its real path), and
  // the default under the home that the patterns name (`as`: "~/.cache" expanded): a path under
  // `at` is matched as the same path under `as`. Deepest `at` first. Set by add_desktop_places.
  struct MovedBase {
    std::string at;
    std::string as;
  };
  std::vector<MovedBase> moved_bases;

  std::size_t rule_count() const { return all_rules.size(); }

  // The rule covering `p`: an exact rule, else the first children rule whose folder is the
  // parent, else the first qualifying basename or suffix rule, unless `p` lies inside a place
  // whose rule is `whole`. May stat a sibling for rules
  // with `requires_sibling`. A path under the home's real path (or, with `tree`, under one of its
  // other homes instead) is matched as the same path under the home as given. Thread-safe. With
  // `known`, the conditions ask it first; then `tree`'s entries, or the disk without a `tree`.
  const Rule* match_path(std::string_view p, const KnownEntries* known = nullptr,
                         const MatchContext* tree = nullptr) const;

  // The rule of the nearest folder above `p` that has one, up to the home (whose own contents
  // no place above it speaks for): the place whose part `p` is. None when no folder on the way
  // has a rule. With `place`, that folder's path is put there (a view into `p`).
  const Rule* enclosing_rule(std::string_view p, const MatchContext* tree = nullptr,
                             std::string_view* place = nullptr) const;

  // The enclosing rule, when its tier is your-files or system: what lies inside such a place is
  // guarded by it. None otherwise (no folder above has a rule, or the nearest one is safe or
  // caution).
  const Rule* guarding_rule(std::string_view p, const MatchContext* tree = nullptr) const;

  // The tier and label of an item: its rule's; else name_hint's when it says your-files or
  // system; else, inside a ruled place (enclosing_rule), that place's tier with the label
  // "inside <its name>" (a part that is never cleaned alone); else name_hint's guess.
  Classification classify(std::string_view p, bool is_dir,
                          const MatchContext* tree = nullptr) const;
};

// The names that the pack's sibling and child conditions look for, in pack order, each once.
std::vector<std::string> condition_names(const RulePack& pack);

// "~" and "~/..." expanded against `home` (also for paths the user types); anything else
// unchanged, "~name" included: other users' homes are not looked up.
std::string expand_home(std::string_view pattern, std::string_view home);

// One [[rule]] table of a pack document, read: its pattern and safety as written, and the rule's
// other fields (its kind and value are set when it is compiled).
struct ReadRule {
  std::string pattern;
  std::string safety;
  Rule rule;
};

// The [[rule]] tables of a pack document, or the TOML reader's or the schema's error.
Result<std::vector<ReadRule>> read_pack(std::string_view text);

// Compiles rules that read_pack read, for `home`.
RulePack compile_rules(std::vector<ReadRule> rules, std::string_view home);

// Parses and compiles a pack document, or gives the TOML reader's error.
Result<RulePack> compile_pack(std::string_view text, std::string_view home);

// A rule of a pack that the build turned into data (so that the program reads no TOML to start):
// the texts as the pack gives them, an absent one being a view with no data.
struct PackedRule {
  std::string_view pattern, name, what, safety;
  std::string_view regenerates, cleaner_display, owner, requires_sibling, requires_child;
  bool has_cleaner_cmd = false;
  std::span<const std::string_view> cleaner_cmd;
  bool has_cleaner_locate = false;
  std::span<const std::string_view> cleaner_locate;
  bool cleaner_empties_trash = false;
  bool whole = false;
};

// The three packs built into the program, as text: the common pack (the rules that mean the same
// on every system), the Linux pack and the macOS pack (each system's own places, and its own words
// for places the other names too).
std::string_view common_pack_text();
std::string_view linux_pack_text();
std::string_view macos_pack_text();

// The same packs as data, made from those texts when the program was built.
std::span<const PackedRule> common_pack_rules();
std::span<const PackedRule> linux_pack_rules();
std::span<const PackedRule> macos_pack_rules();

// Compiles packed rules as compile_pack compiles their text.
RulePack compile_packed(std::span<const PackedRule> rules, std::string_view home);

// Appends `rule` to `pack` as compile_pack would have (a later exact rule takes its path over).
void add_rule(RulePack& pack, Rule rule);

// The rules in force on Linux and on macOS, compiled from the packs built in as data: the
// system's own pack, then the common pack, which names none of its places again. Both exist on
// every system, so that each set can be checked anywhere.
RulePack linux_rules_in_force(std::string_view home);
RulePack macos_rules_in_force(std::string_view home);

// What the user's desktop says about this home, added to `pack` (compiled for that home): each
// base directory of `bases` that is moved from its default becomes a MovedBase (its real path
// too, when a link leads there), and each personal folder of `folders` that is not at its
// default place gets a copy of the rule of that default place ("~/Documents" for DOCUMENTS), so
// that what lies inside it is guarded as the default's content is. A folder of a key with no
// such rule, or a place that has an exact rule already, adds nothing.
void add_desktop_places(RulePack& pack, const platform::BaseDirs& bases,
                        std::span<const platform::UserFolder> folders);

// The rules in force on this system (linux_rules_in_force or macos_rules_in_force, chosen by the
// build; on Linux with add_desktop_places for the environment and user-dirs.dirs read now). The
// packs were read when the program was built (a pack that does not read fails the build), so this
// does not fail.
Result<RulePack> compile_packs_in_force(std::string_view home);

}  // namespace kestrin::rules
