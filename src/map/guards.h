#pragma once
// The guard-rails that explain (to decide whether to offer a clean) and clean_path (to refuse
// one) share.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cleaner/protected.h"
#include "map/stored_map.h"
#include "platform/installed.h"
#include "scanner/entry.h"
#include "scanner/node.h"

namespace kestrin::map {

// For matching the node `item` of the stored tree, at `path`, inside the folder `folder` at
// `folder_path` (none for the tree's root): the rules' conditions about either are answered from
// what the scan noted in them where it can (its noted names), and left to the disk otherwise.
class NotedInTree final : public rules::KnownEntries {
 public:
  NotedInTree(const MapState& state, std::string_view folder_path, const scanner::Node* folder,
              std::string_view path, const scanner::Node& item)
      : names_(state.noted), folder_path_(folder_path), folder_(folder), path_(path), item_(item) {}

  std::optional<bool> holds(std::string_view folder, std::string_view name) const override {
    if (folder == path_) return names_.holds(item_, name);
    if (folder_ != nullptr && folder == folder_path_) return names_.holds(*folder_, name);
    return std::nullopt;
  }

 private:
  const scanner::NotedNames& names_;
  std::string_view folder_path_;
  const scanner::Node* folder_;
  std::string_view path_;
  const scanner::Node& item_;
};

// A protected location, with the home compared in both its given and its real form.
bool is_protected(const MapState& state, std::string_view path);

// is_protected for many paths in a row: the places are worked out once, when this is made.
class ProtectedHome {
 public:
  explicit ProtectedHome(const MapState& state);
  bool contains(std::string_view path) const;
  // Paths of more components are protected for their name only (cleaner::protected_name).
  std::size_t deepest_place() const;

 private:
  cleaner::ProtectedPlaces given_;
  std::optional<cleaner::ProtectedPlaces> real_;  // when the home is reached through a link
};

// True for anything inside a Trash folder: it has been thrown away already, and the Trash is
// emptied as a whole.
bool inside_a_trash(std::string_view path);

// Where owners and cleanup programs are looked for while the tree scanned at `root` is stored:
// this system's folders, then the trusted folders of the PATH the application started with,
// except those at or inside `root` when it is a folder below the home (a project or a download
// scanned supplies no program; a scan of the home or above keeps the user's own tool folders).
platform::ProgramPlaces program_places(const MapState& state, std::string_view root);

// Whether `path` is the Trash the desktop uses and its rule (`rule`, the item's own) empties it
// with the owner's own command. What lies inside a Trash is guarded, but that command deletes
// nothing else and moves nothing, so emptying the whole Trash this way is the one clean that may
// take it. A folder that only looks like a Trash is never emptied.
// `root` is the stored tree's root, which decides where programs are looked for
// (program_places).
bool empties_a_trash(const MapState& state, std::string_view root, std::string_view path,
                     const rules::Rule* rule);

// Whether the page may say that a clean of `path` runs its rule's command: the command may run
// here, and a command that empties the Trash only on the desktop's Trash. Runs no program; the
// clean itself asks the command's program where it cleans, and goes to the Trash when that is
// not the item.
bool offers_cleaner(const MapState& state, std::string_view root, std::string_view path,
                    const rules::Rule* rule);

// Whether a clean refuses `path` as a Trash folder: any Trash folder (platform::trash_place), the
// home's or a volume's, except one that its rule `rule` empties (empties_a_trash). A Trash is never
// moved into a Trash: the records of what it holds would no longer lead to it.
bool refused_as_a_trash(const MapState& state, std::string_view root, std::string_view path,
                        const rules::Rule* rule);

// What lies inside a folder `node` (at `path`, in a tree), as far as its clean is concerned. The
// walk looks at every folder below it, nearest first, however deep and however many; a place with
// a rule of its own answers for what is inside it as far as rules go, but a protected location or
// a mount point is found below it too. Linear in the folders below `node`, without recursion.
struct Inside {
  // The first place that must not go with the folder: a protected location, or one whose own rule
  // is your-files or system. When there is one, the walk looks for a mount only.
  std::optional<std::string> guarded;
  // The first folder below where another filesystem is mounted (a mount point of the tree); the
  // walk ends there. A clean of the folder is refused whatever it is, a Trash emptied by its own
  // command included: its move or its emptying would take the other filesystem's files along.
  std::optional<std::string> mount;
  // The names of the rules of places marked caution, each once, nearest first.
  std::vector<std::string> cautious;
};

// `node` lies in the tree that `rules` apply to; call with the map's lock held when it is the
// stored tree's.
Inside look_inside(const MapState& state, const TreeRules& rules, const scanner::Node& node,
                   std::string_view path);
Inside look_inside(const MapState& state, const TreeRules& rules,
                   const ProtectedHome& protected_places, const scanner::Node& node,
                   std::string_view path);

// Why nothing at `path` is cleaned, when it lies in a tree the system manages
// (cleaner::managed_tree): explain's reason and clean_path's refusal, in the same words.
std::optional<std::string> managed_by_system(std::string_view path);

// Why an item with no rule of its own inside the place of `place`, a safe or caution rule, is not
// cleaned alone: explain's reason and clean_path's refusal, in the same words.
std::string part_of(const rules::Rule& place);

// For an item at `path` with no rule of its own, inside the place of a safe rule that holds places
// marked caution: the names of those places' rules, when the item holds none of them (`inside`,
// what look_inside found in it; nothing for a file) and the place itself may be offered. Such a
// part may be cleaned alone, as "what can I free?" lists it, leaving what needs more care where it
// is. None otherwise: a part then goes only with its place (part_of). Call with the map's lock
// held; `map` holds the item.
std::optional<std::vector<std::string>> alone_in_place(const MapState& state, const StoredMap& map,
                                                       const TreeRules& rules,
                                                       const ProtectedHome& protected_places,
                                                       std::string_view path, const Inside& inside);

// What explain says of such a part: whose part it is, and what stays.
std::string part_alone(const rules::Rule& place, const std::vector<std::string>& kept);

// Whether the page may offer to clean the item `node` at `path`, of tier `tier`, with `inside` what
// look_inside found in it (nothing for a file): the refusals of clean_path that the stored tree
// can tell, so that a button is never offered for a clean that would be refused. Call with the
// map's lock held: `map` is the stored map that holds `node`.
bool may_offer_clean(const StoredMap& map, const ProtectedHome& protected_places,
                     const scanner::Node& node, std::string_view path, rules::Tier tier,
                     const Inside& inside);

}  // namespace kestrin::map
