// The rules in force on each system, rule by rule, against the listings in tests/data: one line a
// rule, in pack order, every field that a rule carries. A rule added or changed on purpose
// changes its line there too; the failure shows the line as the pack now gives it.

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "rules/rules.h"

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
  add("owner", rule.owner);
  add("requires_sibling", rule.requires_sibling);
  add("requires_child", rule.requires_child);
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
  const auto pack = rules::compile_packs_in_force("/home/ann");
  ASSERT_TRUE(pack.ok()) << pack.error();
  expect_same_lines(described(*pack), listing("linux_rules_in_force.jsonl"));
}

TEST(RulesInForce, OnMacosTheyAreTheListedRulesInTheirOrder) {
  const auto pack = rules::compile_pack(rules::builtin_pack_text(), "/Users/ann");
  ASSERT_TRUE(pack.ok()) << pack.error();
  expect_same_lines(described(*pack), listing("macos_rules_in_force.jsonl"));
}

}  // namespace
}  // namespace kestrin
