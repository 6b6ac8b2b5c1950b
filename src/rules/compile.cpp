// Compiling rules into a RulePack: rules read from a pack's text (compile_text.cpp), or the packs
// the build turned into data.

#include <algorithm>
#include <utility>

#include "platform/fs.h"
#include "rules/rules.h"

namespace kestrin::rules {
namespace {

// Sorts a raw pattern into its kind; tested in this order on the text before any "~" expansion.
void set_pattern(Rule& rule, std::string_view pattern, std::string_view home) {
  if (pattern.size() >= 4 && pattern.starts_with("**/*")) {
    rule.kind = PatternKind::suffix;
    rule.value = std::string(pattern.substr(4));
  } else if (pattern.size() >= 3 && pattern.starts_with("**/")) {
    rule.kind = PatternKind::basename;
    rule.value = std::string(pattern.substr(3));
  } else if (pattern.size() >= 2 && pattern.ends_with("/*")) {
    rule.kind = PatternKind::children_of;
    rule.value = expand_home(pattern.substr(0, pattern.size() - 2), home);
  } else {
    rule.value = expand_home(pattern, home);
    const auto parts = util::path::components(rule.value);
    const bool has_wildcard =
        std::find(parts.begin(), parts.end(), std::string_view("*")) != parts.end();
    rule.kind = has_wildcard ? PatternKind::wildcard : PatternKind::exact;
  }
}

// An empty pack for `home`, with its real path when a link leads there.
RulePack empty_pack(std::string_view home) {
  RulePack pack;
  pack.home = std::string(home);
  if (auto real = platform::real_path(pack.home); real && !util::path::equal(*real, home))
    pack.home_real = std::move(real).value();
  return pack;
}

// A text of a rule turned into data: none when it was absent.
std::optional<std::string> text_of(std::string_view packed) {
  if (packed.data() == nullptr) return std::nullopt;
  return std::string(packed);
}

}  // namespace

// "~/.cache" with the home "/home/u" gives "/home/u/.cache".
std::string expand_home(std::string_view pattern, std::string_view home) {
  if (pattern == "~") return std::string(home);
  if (pattern.starts_with("~/")) return util::path::join(home, pattern.substr(2));
  return std::string(pattern);  // including "~user/...": other users' homes are not looked up
}

RulePack compile_rules(std::vector<ReadRule> rules, std::string_view home) {
  RulePack pack = empty_pack(home);
  pack.all_rules.reserve(rules.size());
  for (ReadRule& entry : rules) {
    entry.rule.safety = tier_from_string(entry.safety);
    set_pattern(entry.rule, entry.pattern, home);
    add_rule(pack, std::move(entry.rule));
  }
  return pack;
}

RulePack compile_packed(std::span<const PackedRule> rules, std::string_view home) {
  RulePack pack = empty_pack(home);
  pack.all_rules.reserve(rules.size());
  for (const PackedRule& packed : rules) {
    Rule rule;
    rule.name = std::string(packed.name);
    rule.what = std::string(packed.what);
    rule.safety = tier_from_string(packed.safety);
    rule.regenerates = text_of(packed.regenerates);
    rule.cleaner_display = text_of(packed.cleaner_display);
    if (packed.has_cleaner_cmd)
      rule.cleaner_cmd =
          std::vector<std::string>(packed.cleaner_cmd.begin(), packed.cleaner_cmd.end());
    if (packed.has_cleaner_locate)
      rule.cleaner_locate =
          std::vector<std::string>(packed.cleaner_locate.begin(), packed.cleaner_locate.end());
    rule.cleaner_empties_trash = packed.cleaner_empties_trash;
    rule.owner = text_of(packed.owner);
    rule.requires_sibling = text_of(packed.requires_sibling);
    rule.requires_child = text_of(packed.requires_child);
    rule.whole = packed.whole;
    set_pattern(rule, packed.pattern, home);
    add_rule(pack, std::move(rule));
  }
  return pack;
}

}  // namespace kestrin::rules
