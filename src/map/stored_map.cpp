/*
 * Sets up the state that questions over the map share, ties the rules to a scan file's entries
 * where there is one, and lists the folders a scan leaves out.
 */
#include "map/stored_map.h"

#include <utility>

#include "platform/fs.h"
#include "platform/full_disk_access.h"

namespace kestrin::map {

// Members are initialised in the order of their declaration, so `home` and `rules` must stay
// declared before `home_real` and `noted`, which read them.
MapState::MapState(std::string home_dir, rules::RulePack pack, std::string path_variable)
    : home(std::move(home_dir)),
      home_real(platform::real_path(home).value_or(home)),
      rules(std::move(pack)),
      user_path(std::move(path_variable)),
      noted(rules::condition_names(rules)),
      stored(StoredMap{std::nullopt, home, 0, std::nullopt}) {}

TreeRules::TreeRules(const MapState& state, const StoredMap& map) : pack_(state.rules) {
  // Left empty for a scan of this disk, which makes tree() null.
  if (map.file && map.tree) file_.emplace(*map.file, *map.tree, map.root);
}

std::vector<std::string> scan_skip_list(const MapState& state) {
  std::vector<std::string> skip = platform::scan_skip_paths(state.home);
  if (state.home_real != state.home) {
    for (auto& p : platform::scan_skip_paths(state.home_real)) skip.push_back(std::move(p));
  }
  return skip;
}

}  // namespace kestrin::map
