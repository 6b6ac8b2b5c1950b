#include "support/app.h"

#include <stdexcept>

#include "support/support.h"

namespace kestrin::test {

std::unique_ptr<commands::AppState> make_state(const std::string& home,
                                               std::string_view extra_rules) {
  std::string text(rules::builtin_pack_text());
  text.append("\n");
  text.append(extra_rules);
  auto pack = rules::compile_pack(text, home);
  if (!pack) throw std::runtime_error("test pack must compile: " + pack.error());
  return std::make_unique<commands::AppState>(home, std::move(pack).value());
}

void store_scan(commands::AppState& state, const std::string& root) {
  scanner::Node tree = test::scan(root).tree;
  scanner::sort_tree(tree);
  *state.tree.write() = std::move(tree);
  *state.root.write() = root;
}

commands::AppHandle make_app(const std::string& home) {
  return {make_state(home), std::make_shared<RecordingSink>()};
}

std::string rule_toml(std::string_view pattern, std::string_view fields) {
  std::string out = "[[rule]]\npattern = \"";
  out.append(pattern);
  out.append("\"\n");
  out.append(fields);
  if (!out.ends_with('\n')) out.push_back('\n');
  out.push_back('\n');
  return out;
}

}  // namespace kestrin::test
