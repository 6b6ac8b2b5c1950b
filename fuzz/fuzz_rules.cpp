// Compiling arbitrary text as a rules pack: either the reader's error or a pack whose indexes
// agree with its rules; then matching and classifying paths made from the pack's own patterns.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "rules/rules.h"
#include "util/path.h"

namespace {

constexpr std::string_view kHome = "/nonexistent-fuzz-home";

bool valid_tier(kestrin::rules::Tier tier) {
  const auto s = kestrin::rules::to_string(tier);
  return s == "safe" || s == "caution" || s == "your-files" || s == "system" || s == "unknown";
}

// Paths that a pack's rules are about: each exact path and folder, items inside them, and items
// named like each basename and suffix, below the home and at the root.
std::vector<std::string> probes(const kestrin::rules::RulePack& pack) {
  std::vector<std::string> out = {"/",
                                  "",
                                  ".",
                                  "..",
                                  std::string(kHome),
                                  std::string(kHome) + "/",
                                  std::string(kHome) + "/x/..",
                                  "relative/name"};
  for (const auto& rule : pack.all_rules) {
    out.push_back(rule.value);
    out.push_back(kestrin::util::path::join(rule.value, "child"));
    out.push_back(kestrin::util::path::join(kHome, "dir/" + rule.value));
    out.push_back("/" + rule.value + "/");
    out.push_back(kestrin::util::path::join(kHome, "a" + rule.value));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto compiled = kestrin::rules::compile_pack(text, kHome);
  if (!compiled) {
    CHECK(!compiled.error().empty());
    return 0;
  }
  const kestrin::rules::RulePack& pack = *compiled;
  CHECK(pack.rule_count() == pack.all_rules.size());

  // Every exact rule is in the map unless a later one has an equal path; every other rule is in
  // pattern_rules, in pack order.
  std::size_t pattern_count = 0;
  for (std::size_t i = 0; i < pack.all_rules.size(); ++i) {
    const auto& rule = pack.all_rules[i];
    CHECK(valid_tier(rule.safety));
    if (rule.kind != kestrin::rules::PatternKind::exact) {
      CHECK(pattern_count < pack.pattern_rules.size() && pack.pattern_rules[pattern_count] == i);
      ++pattern_count;
      continue;
    }
    const auto it = pack.exact_paths.find(rule.value);
    CHECK(it != pack.exact_paths.end());
    CHECK(it->second >= i && pack.all_rules[it->second].kind == kestrin::rules::PatternKind::exact);
    CHECK(kestrin::util::path::equal(pack.all_rules[it->second].value, rule.value));
  }
  CHECK(pattern_count == pack.pattern_rules.size());

  for (const auto& p : probes(pack)) {
    const kestrin::rules::Rule* rule = pack.match_path(p);
    if (rule != nullptr)
      CHECK(rule >= pack.all_rules.data() && rule < pack.all_rules.data() + pack.all_rules.size());
    for (bool is_dir : {true, false}) {
      const auto c = pack.classify(p, is_dir);
      CHECK(valid_tier(c.tier));
      if (rule != nullptr) CHECK(c.tier == rule->safety && c.label == rule->name);
    }
  }
  return 0;
}
