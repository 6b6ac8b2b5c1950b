// What the user's desktop says about the home: base directories moved by the XDG variables and
// personal folders named in user-dirs.dirs, added to a pack compiled for that home.

#include <algorithm>
#include <array>
#include <utility>

#include "platform/fs.h"
#include "rules/rules.h"
#include "util/path.h"

namespace kestrin::rules {
namespace {

// Each user-dirs.dirs key and the folder under the home that the pack names for it.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kUserFolderDefaults = {{
    {"DESKTOP", "Desktop"},
    {"DOWNLOAD", "Downloads"},
    {"TEMPLATES", "Templates"},
    {"PUBLICSHARE", "Public"},
    {"DOCUMENTS", "Documents"},
    {"MUSIC", "Music"},
    {"PICTURES", "Pictures"},
    {"VIDEOS", "Videos"},
}};

void add_moved_base(RulePack& pack, const std::optional<std::string>& at,
                    std::string_view default_under_home) {
  if (!at) return;
  const std::string as = util::path::join(pack.home, default_under_home);
  // Unmoved, or a base that holds the home: matching everything in the home as if it lay in one
  // base directory would be wrong everywhere else.
  if (util::path::equal(*at, as) || util::path::has_prefix(pack.home, *at)) return;
  pack.moved_bases.push_back({*at, as});
  if (auto real = platform::real_path(*at); real && !util::path::equal(*real, *at))
    pack.moved_bases.push_back({std::move(real).value(), as});
}

}  // namespace

void add_desktop_places(RulePack& pack, const platform::BaseDirs& bases,
                        std::span<const platform::UserFolder> folders) {
  add_moved_base(pack, bases.cache, ".cache");
  add_moved_base(pack, bases.config, ".config");
  add_moved_base(pack, bases.data, ".local/share");
  add_moved_base(pack, bases.state, ".local/state");
  std::stable_sort(pack.moved_bases.begin(), pack.moved_bases.end(),
                   [](const RulePack::MovedBase& a, const RulePack::MovedBase& b) {
                     return util::path::component_count(a.at) > util::path::component_count(b.at);
                   });

  for (const platform::UserFolder& folder : folders) {
    const auto known = std::find_if(kUserFolderDefaults.begin(), kUserFolderDefaults.end(),
                                    [&](const auto& entry) { return entry.first == folder.key; });
    if (known == kUserFolderDefaults.end() || pack.exact_paths.contains(folder.path)) continue;
    const auto model = pack.exact_paths.find(util::path::join(pack.home, known->second));
    if (model == pack.exact_paths.end()) continue;
    Rule rule = pack.all_rules[model->second];
    rule.value = folder.path;
    add_rule(pack, std::move(rule));
  }
}

}  // namespace kestrin::rules
