// The rules in force on each system, rule by rule, against the listings in tests/data: one line a
// rule, every field that a rule carries, with the home expanded (/home/ann on Linux, /Users/ann on
// macOS). Linux's listing is in the order of the rules in force; macOS's in the order its rules
// had when they were one pack. A rule added or changed on purpose changes its line there too; the
// failure shows the line as the packs now give it.

#include <algorithm>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "rules/rules.h"
#include "util/path.h"

namespace kestrin {
namespace {

std::string_view kind_name(rules::PatternKind kind) {
  switch (kind) {
    case rules::PatternKind::exact:
      return "exact";
    case rules::PatternKind::basename:
      return "basename";
    case rules::PatternKind::suffix:
      return "suffix";
    case rules::PatternKind::children_of:
      return "children_of";
    case rules::PatternKind::wildcard:
      return "wildcard";
  }
  return "?";
}

// A rule as one line of JSON; an absent field has no key.
std::string describe(const rules::Rule& rule) {
  nlohmann::ordered_json line = {{"kind", kind_name(rule.kind)},
                                 {"value", rule.value},
                                 {"name", rule.name},
                                 {"what", rule.what},
                                 {"safety", rules::to_string(rule.safety)}};
  const auto add = [&](const char* key, const auto& field) {
    if (field) line[key] = *field;
  };
  add("regenerates", rule.regenerates);
  add("cleaner_display", rule.cleaner_display);
  add("cleaner_cmd", rule.cleaner_cmd);
  add("cleaner_locate", rule.cleaner_locate);
  if (rule.cleaner_empties_trash) line["cleaner_empties_trash"] = true;
  add("owner", rule.owner);
  add("requires_sibling", rule.requires_sibling);
  add("requires_child", rule.requires_child);
  if (rule.whole) line["whole"] = true;
  return line.dump();
}

std::vector<std::string> listing(const std::string& name) {
  std::ifstream in(std::string(KESTRIN_SOURCE_DIR) + "/tests/data/" + name);
  EXPECT_TRUE(in) << name << " cannot be read";
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> described(const rules::RulePack& pack) {
  std::vector<std::string> lines;
  for (const rules::Rule& rule : pack.all_rules) lines.push_back(describe(rule));
  return lines;
}

void expect_same_lines(const std::vector<std::string>& actual,
                       const std::vector<std::string>& expected) {
  EXPECT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < std::min(actual.size(), expected.size()); ++i)
    EXPECT_EQ(actual[i], expected[i]) << "rule " << i + 1;
}

TEST(RulesInForce, OnLinuxTheyAreTheListedRulesInTheirOrder) {
  expect_same_lines(described(rules::linux_rules_in_force("/home/ann")),
                    listing("linux_rules_in_force.jsonl"));
}

// `pattern` with each "*" component made a name.
std::string one_for_each_star(std::string_view pattern) {
  std::string out;
  for (std::string_view component : util::path::components(pattern)) {
    if (component == "*") component = "probe";
    out = out.empty() ? std::string(component) : util::path::join(out, component);
  }
  return out;
}

// Paths that the rules of `pack` name, and the paths where a children rule's folder meets the
// basename and suffix rules.
std::vector<std::string> probes(const rules::RulePack& pack) {
  std::vector<std::string> paths, names;
  std::vector<std::string> folders = {util::path::join(pack.home, "probe")};
  for (const rules::Rule& rule : pack.all_rules) {
    switch (rule.kind) {
      case rules::PatternKind::exact:
        paths.push_back(rule.value);
        break;
      case rules::PatternKind::basename:
        names.push_back(rule.value);
        break;
      case rules::PatternKind::suffix:
        names.push_back("probe" + rule.value);
        break;
      case rules::PatternKind::children_of:
        folders.push_back(rule.value);
        break;
      case rules::PatternKind::wildcard:
        paths.push_back(one_for_each_star(rule.value));
        break;
    }
  }
  names.emplace_back("probe");
  for (const std::string& folder : folders)
    for (const std::string& name : names) paths.push_back(util::path::join(folder, name));
  return paths;
}

// The macOS pack and the common pack hold the listed rules in an order of their own; a rule still
// takes the paths it took in the listing's order (a later exact rule takes its path over, the
// first children, basename or suffix rule wins).
TEST(RulesInForce, OnMacosTheyAreTheListedRulesWithTheirPrecedence) {
  rules::RulePack in_force = rules::macos_rules_in_force("/Users/ann");
  const std::vector<std::string> listed = listing("macos_rules_in_force.jsonl");
  std::vector<std::string> lines = described(in_force), wanted = listed;
  std::sort(lines.begin(), lines.end());
  std::sort(wanted.begin(), wanted.end());
  expect_same_lines(lines, wanted);

  rules::RulePack as_listed = rules::compile_packed({}, in_force.home);
  for (const std::string& line : listed) {
    const auto found =
        std::find_if(in_force.all_rules.begin(), in_force.all_rules.end(),
                     [&](const rules::Rule& rule) { return describe(rule) == line; });
    ASSERT_NE(found, in_force.all_rules.end()) << line;
    rules::add_rule(as_listed, *found);
  }
  // Every sibling and child a rule asks for is there: the first rule that names a path wins.
  struct EverythingThere final : rules::KnownEntries {
    std::optional<bool> holds(std::string_view, std::string_view) const override { return true; }
  };
  const EverythingThere everything_there;
  const auto matched = [&](const rules::RulePack& pack, const std::string& p) {
    const rules::Rule* rule = pack.match_path(p, &everything_there);
    return rule == nullptr ? std::string("no rule") : describe(*rule);
  };
  for (const std::string& p : probes(as_listed))
    EXPECT_EQ(matched(in_force, p), matched(as_listed, p)) << p;
}

// A common rule for a place that a system pack names too would come after the system's own and,
// for an exact path, take the path over from it.
TEST(RulesInForce, TheCommonPackNamesNoPlaceThatASystemPackNames) {
  const std::string home = "/home/ann";
  std::set<std::pair<rules::PatternKind, std::string>> named;
  for (const auto& own : {rules::linux_pack_rules(), rules::macos_pack_rules()})
    for (const rules::Rule& rule : rules::compile_packed(own, home).all_rules)
      named.emplace(rule.kind, rule.value);
  for (const rules::Rule& rule : rules::compile_packed(rules::common_pack_rules(), home).all_rules)
    EXPECT_FALSE(named.contains({rule.kind, rule.value})) << rule.value;
}

}  // namespace
}  // namespace kestrin
