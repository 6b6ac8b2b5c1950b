#include "rules/rules.h"

namespace kestrin::rules {

Result<RulePack> compile_packs_in_force(std::string_view home) {
  return linux_rules_in_force(home);
}

}  // namespace kestrin::rules
