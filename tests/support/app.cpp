/*
 * Sets up application states for the command tests and runs clean and scan jobs to their outcome.
 * A state is built from compiled rule packs, and a real scan can be stored in it directly; the job
 * helpers instead send a command through the dispatch table and read the result from the recording
 * sink on the same handle. Both job helpers count the outcomes already recorded before they
 * dispatch, then take the next one, so jobs of one kind on a handle must not overlap.
 */
#include "support/app.h"

#include <algorithm>
#include <stdexcept>

#include "platform/fs.h"
#include "scanner/scan_tree.h"
#include "support/support.h"

namespace kestrin::test {

std::unique_ptr<commands::AppState> make_state(const std::string& home,
                                               std::string_view extra_rules,
                                               std::string user_path) {
  rules::RulePack pack = rules::macos_rules_in_force(home);
  if (!extra_rules.empty()) {
    auto extra = rules::compile_pack(extra_rules, home);
    if (!extra) throw std::runtime_error("test pack must compile: " + extra.error());
    for (rules::Rule& rule : extra->all_rules) rules::add_rule(pack, std::move(rule));
  }
  return std::make_unique<commands::AppState>(home, std::move(pack), std::move(user_path));
}

std::unique_ptr<commands::AppState> make_state_in_force(const std::string& home,
                                                        std::string user_path) {
  auto pack = rules::compile_packs_in_force(home);
  if (!pack) throw std::runtime_error("the rules in force must compile: " + pack.error());
  return std::make_unique<commands::AppState>(home, std::move(pack).value(), std::move(user_path));
}

void store_scan(commands::AppState& state, const std::string& root) {
  platform::Meta meta;
  if (platform::stat_path(root, meta) != 0) throw std::runtime_error("cannot read " + root);
  // Scanned as a scan job scans, noting the names the rules' conditions ask for.
  scanner::ScanCounters counters;
  scanner::Node tree = scanner::scan_tree(root, meta, counters, {}, &state.map.noted);
  *state.map.stored.write() = map::StoredMap{std::move(tree), root, meta.dev, std::nullopt};
}

commands::AppHandle make_app(const std::string& home) {
  return {make_state(home), std::make_shared<RecordingSink>()};
}

commands::CommandReply clean_and_wait(const commands::AppHandle& app, const std::string& path) {
  using Kind = commands::CommandReply::Kind;
  auto& events = recorder(app);
  const auto ended = [&] { return events.count("clean-done") + events.count("clean-error"); };
  // Counted before the dispatch, since the job may finish before the wait starts. With 2 earlier
  // outcomes, the wait needs more than 2, and the loop below skips 2 and returns on the third.
  const std::size_t before = ended();
  auto reply = commands::dispatch(app, "clean_path", nlohmann::json{{"path", path}});
  if (reply.kind != Kind::ok) return reply;
  // The predicate runs with the sink's mutex held, and that mutex is not recursive, so it counts
  // in the list it is given instead of calling ended().
  const bool arrived = events.wait_until([&](const std::vector<Event>& all) {
    return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [](const Event& e) {
             return e.name == "clean-done" || e.name == "clean-error";
           })) > before;
  });
  if (!arrived) return {Kind::failed, nullptr, "no clean outcome arrived"};
  std::size_t seen = 0;
  for (const Event& e : events.events()) {
    if (e.name != "clean-done" && e.name != "clean-error") continue;
    if (seen++ < before) continue;
    if (e.name == "clean-error") return {Kind::failed, nullptr, e.payload.get<std::string>()};
    // Parsed from the sent text because payload is an nlohmann::json, which sorts its keys.
    return {Kind::ok, nlohmann::ordered_json::parse(e.text), {}};
  }
  return {Kind::failed, nullptr, "no clean outcome arrived"};
}

std::string scan_through_the_table(const commands::AppHandle& app, const std::string& path) {
  auto& events = recorder(app);
  const std::size_t before = events.outcomes().size();
  const auto started = commands::dispatch(app, "start_scan", {{"path", path}});
  EXPECT_EQ(started.kind, commands::CommandReply::Kind::ok) << started.error;
  // The sink counts from its first event, so one new outcome means before + 1 in total and sits at
  // index before.
  const auto outcomes = events.wait_for_outcomes(before + 1);
  if (outcomes.size() <= before) return {};
  EXPECT_EQ(outcomes[before].name, "scan-done") << outcomes[before].payload;
  return outcomes[before].payload.get<std::string>();
}

// The pattern goes in unescaped, so it must already be valid inside a TOML basic string: a
// backslash has to arrive doubled.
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
