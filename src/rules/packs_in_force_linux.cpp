#include "platform/home.h"
#include "rules/rules.h"

namespace kestrin::rules {

Result<RulePack> compile_packs_in_force(std::string_view home) {
  RulePack pack = linux_rules_in_force(home);
  // Read once, here at start-up: matching never looks at the environment.
  const platform::BaseDirs bases = platform::base_dirs_from_environment();
  add_desktop_places(pack, bases, platform::user_folders(home, bases.config));
  return pack;
}

}  // namespace kestrin::rules
