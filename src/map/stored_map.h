#pragma once
// The stored map: what a scan leaves behind (the tree, where it was scanned from, that folder's
// device, the scan file it was read from), as one record behind one lock, and the facts about
// this user that every question over it shares.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/history.h"
#include "platform/trash.h"
#include "rules/rules.h"
#include "scanfile/scan_file.h"
#include "scanner/entry.h"
#include "scanner/node.h"
#include "util/rw_lock.h"

namespace kestrin::map {

// Everything a completed scan stores, replaced as a whole by the next one. Read or written only
// under MapState::stored's lock, so no reader pairs a new tree with an old root.
struct StoredMap {
  std::optional<scanner::Node> tree;  // the last completed scan; empty until one succeeds
  std::string root;                   // the real path `tree` was scanned from
  std::int64_t device = 0;            // the device of that folder
  // Where `tree` was read from, when it came from a scan file rather than a scan of this disk.
  std::optional<scanfile::ScanFile> file;
  // The places the scan could not read (folders it could not open, entries it could not
  // measure), or the unreadable folders of a scan file.
  std::uint64_t errors = 0;
  // The earlier stored scan of `root` that the tree is compared with (map/compare.h). A new tree
  // comes without one; a clean or a refresh of a folder keeps it.
  std::optional<history::Comparison> comparison{};
};

struct MapState {
  MapState(std::string home_dir, rules::RulePack pack, std::string path_variable = {});

  const std::string home;       // read once at start-up, as the environment gives it
  const std::string home_real;  // its real path (the same text when no link leads there)
  const rules::RulePack rules;  // never modified
  // The PATH the application was started with, read once; its folders are searched for programs
  // after this system's own (map::program_places).
  const std::string user_path;
  // The names the rules' conditions look for, which every scan notes in the folders it lists.
  const scanner::NotedNames noted;
  util::RwLock<StoredMap> stored;
  // Every item this process moved to the Trash, by the path it was cleaned by: what a restore
  // trusts about where it came from and which entry of which Trash it became. Outlives rescans.
  util::RwLock<std::map<std::string, platform::Trashed, std::less<>>> moved;
};

// The rules as they apply to the stored tree `map`: for a tree read from a scan file, with that
// file's homes and entries in place of this disk's. Made and used under the map's lock.
class TreeRules {
 public:
  TreeRules(const MapState& state, const StoredMap& map);
  // For a tree just read from this disk, outside the stored map.
  explicit TreeRules(const MapState& state) : pack_(state.rules) {}
  TreeRules(const TreeRules&) = delete;
  TreeRules& operator=(const TreeRules&) = delete;

  const rules::RulePack& pack() const { return pack_; }
  // Null for a tree of this disk.
  const rules::MatchContext* tree() const { return file_ ? &file_->context() : nullptr; }

  const rules::Rule* match_path(std::string_view p,
                                const rules::KnownEntries* known = nullptr) const {
    return pack_.match_path(p, known, tree());
  }
  const rules::Rule* enclosing_rule(std::string_view p, std::string_view* place = nullptr) const {
    return pack_.enclosing_rule(p, tree(), place);
  }
  const rules::Rule* guarding_rule(std::string_view p) const {
    return pack_.guarding_rule(p, tree());
  }
  rules::Classification classify(std::string_view p, bool is_dir) const {
    return pack_.classify(p, is_dir, tree());
  }

 private:
  const rules::RulePack& pack_;
  std::optional<scanfile::FileRules> file_;
};

// The folders a scan of the state's home leaves out for privacy (platform::scan_skip_paths), for
// the home as given and, when it differs, as its real path.
std::vector<std::string> scan_skip_list(const MapState& state);

}  // namespace kestrin::map
