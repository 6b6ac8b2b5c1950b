// compile_pack, apart from the rest of the compiler: only what compiles a pack's text reads TOML,
// so a program that compiles only the packs built in as data does not load toml++.

#include "rules/rules.h"

namespace kestrin::rules {

Result<RulePack> compile_pack(std::string_view text, std::string_view home) {
  auto read = read_pack(text);
  if (!read) return Error{read.error()};
  return compile_rules(std::move(read).value(), home);
}

}  // namespace kestrin::rules
