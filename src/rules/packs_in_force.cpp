// The rules in force on each system: the system's own pack, then the common pack. No rule of the
// common pack names a place that a system pack names (a test holds them to that): its exact rule,
// coming later, would take the path over from the system's own words (add_rule).
//
// Which of the two a program uses is chosen by the build: packs_in_force_linux.cpp and
// packs_in_force_macos.cpp.

#include <span>
#include <utility>

#include "rules/rules.h"
#include "util/path.h"

namespace kestrin::rules {
namespace {

RulePack own_pack_then_common(std::span<const PackedRule> own, std::string_view home) {
  // The packs were read when the program was built: a pack that does not read fails the build.
  RulePack pack = compile_packed(own, home);
  for (Rule& rule : compile_packed(common_pack_rules(), home).all_rules)
    add_rule(pack, std::move(rule));
  return pack;
}

}  // namespace

void add_rule(RulePack& pack, Rule rule) {
  const std::size_t index = pack.all_rules.size();
  if (rule.kind == PatternKind::exact)
    pack.exact_paths.insert_or_assign(rule.value, index);  // a later rule takes the path over
  else
    pack.pattern_rules.push_back(index);
  auto& by_kind = pack.index;
  const auto last = [&] { return std::string(util::path::file_name(rule.value).value_or("")); };
  switch (rule.kind) {
    case PatternKind::basename:
      by_kind.by_name[rule.value].push_back(index);
      break;
    case PatternKind::suffix:
      by_kind.suffixes.push_back(index);
      break;
    case PatternKind::children_of:
      by_kind.by_folder[rule.value].push_back(index);
      by_kind.folder_names.insert(last());
      break;
    case PatternKind::wildcard:
      by_kind.wildcards.emplace_back(last(), index);
      break;
    case PatternKind::exact:
      by_kind.exact_names.insert(last());
      break;
  }
  if (rule.whole) pack.whole_rules.push_back(index);
  pack.all_rules.push_back(std::move(rule));
}

RulePack linux_rules_in_force(std::string_view home) {
  return own_pack_then_common(linux_pack_rules(), home);
}

RulePack macos_rules_in_force(std::string_view home) {
  return own_pack_then_common(macos_pack_rules(), home);
}

}  // namespace kestrin::rules
